// Whether every text of the window shows whole: each text measured with its
// widget's own font metrics against the room its style gives it there.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QTextEdit>
#include <QTextLayout>
#include <QtMath>

namespace textroom {

inline QString sizeText(const QSize& s) {
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

inline QString rectText(const QRect& r) {
    return QStringLiteral("%1,%2 %3").arg(r.x()).arg(r.y()).arg(sizeText(r.size()));
}

// Notes "name what: needs WxH, has WxH" when the room is short either way.
inline void need(QStringList& cut, const QWidget* w, const QString& what, const QSize& needed,
                 const QSize& room) {
    if (needed.width() <= room.width() && needed.height() <= room.height()) return;
    cut << QStringLiteral("%1 %2: needs %3, has %4")
               .arg(w->objectName(), what, sizeText(needed), sizeText(room));
}

// A check box's or radio button's text in the room the style leaves beside its mark.
inline void besideMark(QStringList& cut, const QAbstractButton* b, QStyle::SubElement contents) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    const QRect room = b->style()->subElementRect(contents, &opt, b);
    need(cut, b, b->text(), b->fontMetrics().size(Qt::TextShowMnemonic, b->text()), room.size());
}

// A group box's title inside the box; what the box holds inside its frame, below the title.
inline void groupBox(QStringList& cut, const QGroupBox* g) {
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.textAlignment = g->alignment();
    opt.lineWidth = 1;
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QStyle* style = g->style();
    const QRect title =
        style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    const QRect inside =
        style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxContents, g);
    need(cut, g, g->title(), title.size(), g->rect().intersected(title).size());
    for (const QWidget* child : g->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QRect r = child->geometry();
        // The run panel's progress bar is drawn to the panel's edge, over its frame.
        if (r.top() < inside.top() || r.bottom() > inside.bottom() || r.left() < inside.left() ||
            r.intersects(title))
            cut << QStringLiteral("%1 at %2: outside %3's frame %4 or on its title %5")
                       .arg(child->objectName(), rectText(r), g->objectName(), rectText(inside),
                            rectText(title));
    }
}

// Whether the glyphs of one line of `text` lie inside `room`, the line placed
// as QLineEdit places it (lineEdit: a line of the font's height, centred) or
// as QPainter::drawText centres it. Glyphs, not lines: a font's line can be
// much taller than its glyphs (Noto Sans CJK).
inline bool glyphsInside(const QWidget* w, const QString& text, const QRect& room, bool lineEdit) {
    const QFontMetrics fm = w->fontMetrics();
    QTextLayout layout(text, w->font());
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    const int baseline =
        lineEdit ? room.y() + (room.height() - fm.height() + 1) / 2 + fm.ascent()
                 : room.y() + (room.height() - qCeil(line.height())) / 2 + qRound(line.ascent());
    QPainterPath outline;  // the glyphs' own outlines, whatever fonts draw them
    outline.addText(0, baseline, w->font(), text);
    const QRectF ink = outline.boundingRect();
    return qFloor(ink.top()) >= room.top() && qCeil(ink.bottom()) <= room.bottom() + 1;
}

// The room of a combo box's text: the field beside its arrow, less a pixel each side.
inline void comboBox(QStringList& cut, const QComboBox* c) {
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.currentText = c->currentText();
    const QRect field =
        c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    for (int i = 0; i < c->count(); ++i) {
        const QString text = c->itemText(i);
        need(cut, c, text, QSize(c->fontMetrics().horizontalAdvance(text) + 2, 0), field.size());
        if (!glyphsInside(c, text, field, false))
            cut << QStringLiteral("%1 %2: glyphs outside %3")
                       .arg(c->objectName(), text, rectText(field));
    }
}

// What is typed, Latin or Chinese, inside a line edit's field within its frame.
inline void lineEdit(QStringList& cut, const QLineEdit* e) {
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.lineWidth = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    opt.state |= QStyle::State_Sunken;
    const QRect field = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
    for (const QString& typed : {QStringLiteral("Wgjy"), QStringLiteral("账号"), e->displayText()})
        if (!typed.isEmpty() && !glyphsInside(e, typed, field, true))
            cut << QStringLiteral("%1 %2: glyphs outside %3")
                       .arg(e->objectName(), typed, rectText(field));
}

// Every text of the window's form that does not show whole, one line each.
inline QStringList cutTexts(const QMainWindow& window) {
    QStringList cut;
    QList<const QWidget*> form;
    for (const QWidget* w : window.centralWidget()->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        if (!w->isWindow() && !name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
            form << w;  // not the parts of Qt's own widgets
    }
    for (int i = 0; i < form.size(); ++i) {
        const QWidget* w = form[i];
        if (auto* l = qobject_cast<const QLabel*>(w); l && !l->text().isEmpty())
            need(cut, l, l->text(), l->sizeHint(), l->size());
        else if (auto* c = qobject_cast<const QCheckBox*>(w))
            besideMark(cut, c, QStyle::SE_CheckBoxContents);
        else if (auto* r = qobject_cast<const QRadioButton*>(w))
            besideMark(cut, r, QStyle::SE_RadioButtonContents);
        else if (auto* p = qobject_cast<const QPushButton*>(w))
            need(cut, p, p->text(), p->sizeHint(), p->size());
        else if (auto* g = qobject_cast<const QGroupBox*>(w))
            groupBox(cut, g);
        else if (auto* box = qobject_cast<const QComboBox*>(w))
            comboBox(cut, box);
        else if (auto* e = qobject_cast<const QLineEdit*>(w))
            lineEdit(cut, e);
        // A fixed text shows whole, with no scroll bar.
        if (auto* t = qobject_cast<const QTextEdit*>(w); t && t->isReadOnly())
            if (t->verticalScrollBar()->isVisible() || t->horizontalScrollBar()->isVisible())
                cut << QStringLiteral("%1: scroll bar, text %2 in %3")
                           .arg(t->objectName(), sizeText(t->document()->size().toSize()),
                                sizeText(t->viewport()->size()));
        // Nothing reaches past its parent's edge or lies over another.
        if (!w->parentWidget()->rect().contains(w->geometry()))
            cut << QStringLiteral("%1 at %2: past %3's %4")
                       .arg(w->objectName(), rectText(w->geometry()),
                            w->parentWidget()->objectName(), sizeText(w->parentWidget()->size()));
        for (const QWidget* other : form.mid(i + 1))
            if (other->parentWidget() == w->parentWidget() &&
                w->geometry().intersects(other->geometry()))
                cut << QStringLiteral("%1 at %2 over %3 at %4")
                           .arg(w->objectName(), rectText(w->geometry()), other->objectName(),
                                rectText(other->geometry()));
    }
    return cut;
}

}  // namespace textroom
