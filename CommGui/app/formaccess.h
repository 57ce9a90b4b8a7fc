// What a screen reader and a keyboard need of the form: a name for every
// input, the labels tied to their fields, Tab in the page's order, keys for
// the main actions and for closing.
#pragma once

class QMainWindow;
class Ui_MainWindow;

// After setupUi; the shortcuts belong to window.
void makeFormAccessible(Ui_MainWindow& form, QMainWindow& window);
