// The form's places are drawn in pixels for one font. Where a text needs more
// room than its widget was drawn with (a larger or taller font, a style with
// wider margins), the widget grows by what it needs, the widgets after it move
// by as much as they must, and the window grows with them; everything else
// keeps its drawn place and size.
#pragma once

#include <QHash>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QVector>

class QMainWindow;
class QWidget;

class FormFit : public QObject {
    Q_OBJECT

public:
    // Takes the form's places as they are now as the drawn ones, fits them at
    // once, and again after a change of font, style, screen or text.
    explicit FormFit(QMainWindow& window);

    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Places the children of a container and returns the size it needs.
    QSize place(QWidget* container);
    // The size a widget needs for its text, 0 across or down where it needs nothing.
    QSize textNeed(QWidget* w) const;
    void fitLater();

    QMainWindow& window;
    QSize drawnWindow;
    int drawnMinimumWidth;
    QHash<QWidget*, QRect> drawn;
    QHash<QWidget*, QVector<QWidget*>> childrenOf;
    bool pending = false;
};
