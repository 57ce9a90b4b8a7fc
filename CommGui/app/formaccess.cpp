#include "formaccess.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QMainWindow>
#include <QShortcut>
#include <initializer_list>
#include <iterator>

#include "ui_commentUI.h"

namespace {

QString keyHint(const QKeySequence& key) {
    return QStringLiteral("快捷键 %1").arg(key.toString(QKeySequence::NativeText));
}

// The form's texts stay as they are, so no letter in them can be a mnemonic:
// the key is the button's own shortcut, which a screen reader reads as the
// button's key binding, and the tooltip shows it.
void giveKey(QAbstractButton& button, const QKeySequence& key) {
    button.setShortcut(key);
    button.setToolTip(keyHint(key));
}

}  // namespace

void makeFormAccessible(Ui_MainWindow& form, QMainWindow& window) {
    // Without a name of their own the fields take the labels' texts with
    // their colons, and the run panel's the group's title, "可以开始辣~".
    form.lineEdit->setAccessibleName(QStringLiteral("账号"));
    form.lineEdit_2->setAccessibleName(QStringLiteral("密码"));
    form.comboBox->setAccessibleName(QStringLiteral("课程"));
    form.textEdit->setAccessibleName(QStringLiteral("评论内容"));
    form.progressBar->setAccessibleName(QStringLiteral("进度"));
    form.textEdit_2->setAccessibleName(QStringLiteral("使用说明"));
    // A group inside a group is named by the outer one's title otherwise.
    form.groupBox->setAccessibleName(form.groupBox->title());
    // The buttons, the check boxes and the radio buttons are named by their
    // texts; the login button's name so follows its state.
    form.label->setBuddy(form.lineEdit);
    form.label_2->setBuddy(form.lineEdit_2);
    // Qt 5 on Linux names a combo box by its current item and leaves what it
    // is to its label; its own name shows while it is empty, and elsewhere.
    form.label_3->setBuddy(form.comboBox);

    // The help text is read, not filled in: a click still selects in it.
    form.textEdit_2->setFocusPolicy(Qt::ClickFocus);
    // Tab leaves the custom text instead of typing a tab into a comment.
    form.textEdit->setTabChangesFocus(true);
    // The page's order, left panel first; the help text keeps its place for a
    // Tab after a click in it.
    QWidget* const order[] = {
        form.lineEdit, form.lineEdit_2,  form.checkBox_2,    form.pushButton,    form.textEdit_2,
        form.comboBox, form.radioButton, form.radioButton_2, form.radioButton_4, form.radioButton_3,
        form.checkBox, form.textEdit,    form.pushButton_2};
    for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
    // Tab enters the kinds at the checked one; the arrow keys move among them.
    for (QAbstractButton* kind : {static_cast<QAbstractButton*>(form.radioButton),
                                  static_cast<QAbstractButton*>(form.radioButton_2),
                                  static_cast<QAbstractButton*>(form.radioButton_3),
                                  static_cast<QAbstractButton*>(form.radioButton_4)}) {
        const auto follow = [kind](bool checked) {
            kind->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
        };
        follow(kind->isChecked());
        QObject::connect(kind, &QAbstractButton::toggled, kind, follow);
    }

    giveKey(*form.checkBox_2, QKeySequence(Qt::ALT | Qt::Key_R));
    giveKey(*form.pushButton_2, QKeySequence(Qt::ALT | Qt::Key_S));
    giveKey(*form.checkBox, QKeySequence(Qt::ALT | Qt::Key_C));
    // The login button's text changes with its state, and a new text takes
    // a button's shortcut away: its key is the window's.
    const QKeySequence loginKey(Qt::ALT | Qt::Key_L);
    form.pushButton->setToolTip(keyHint(loginKey));
    QAbstractButton* const login = form.pushButton;
    QObject::connect(new QShortcut(loginKey, &window), &QShortcut::activated, login,
                     [login] { login->animateClick(); });
    // As the window's close button: the same question.
    QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), &window),
                     &QShortcut::activated, &window, &QWidget::close);
}
