#include "formfit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The least room kept between two widgets, and from a widget to its
// container's edge, where the form drew more: growth is taken from the room
// between them before anything moves.
constexpr int kGap = 4;

// A check box's or radio button's text beside its mark.
QSize besideMark(const QAbstractButton& b, QStyle::SubElement contents) {
    QStyleOptionButton opt;
    opt.initFrom(&b);
    opt.text = b.text();
    opt.icon = b.icon();
    opt.iconSize = b.iconSize();
    const QRect room = b.style()->subElementRect(contents, &opt, &b);
    return b.fontMetrics().size(Qt::TextShowMnemonic, b.text()) + b.size() - room.size();
}

// The least height of a room that shows the glyphs of one line of `text`
// whole, the line centred in it as QLineEdit centres it (lineEdit) or as
// QPainter::drawText does. A font's line can be much taller than its glyphs
// (Noto Sans CJK; under Wine, DejaVu Math for MS Shell Dlg 2: 46 px at 8 pt).
int glyphRoom(const QWidget& w, const QString& text, bool lineEdit) {
    if (text.isEmpty()) return 0;
    const QFontMetrics fm = w.fontMetrics();
    // The glyphs' outlines, whichever fonts draw them.
    QPainterPath outline;
    outline.addText(0, 0, w.font(), text);
    const int inkTop = qFloor(outline.boundingRect().top());
    const int inkBottom = qCeil(outline.boundingRect().bottom());
    QTextLayout layout(text, w.font());
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    const int lineHeight = lineEdit ? fm.height() : qCeil(line.height());
    const int ascent = lineEdit ? fm.ascent() : qRound(line.ascent());
    for (int h = 1;; ++h) {
        const int baseline = (h - lineHeight + (lineEdit ? 1 : 0)) / 2 + ascent;
        if (baseline + inkTop >= 0 && baseline + inkBottom <= h) return h;
    }
}

bool overlap(int a, int aLength, int b, int bLength) {
    return a < b + bLength && b < a + aLength;
}

}  // namespace

FormFit::FormFit(QMainWindow& w)
    : QObject(&w), window(w), drawnWindow(w.size()), drawnMinimumWidth(w.minimumWidth()) {
    // The form's own widgets, not the parts Qt builds inside its widgets.
    std::vector<QWidget*> boxes{window.centralWidget()};
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (QWidget* child :
             boxes[i]->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isWindow() || child->objectName().isEmpty() ||
                child->objectName().startsWith(QLatin1String("qt_")))
                continue;
            drawn.insert(child, child->geometry());
            childrenOf[boxes[i]].append(child);
            if (qobject_cast<QGroupBox*>(child)) boxes.push_back(child);
        }
        // A child's size hint changed (its text, font or style): its
        // container hears of it.
        boxes[i]->installEventFilter(this);
    }
    window.installEventFilter(this);
    // A combo box does not say when its items change what it needs.
    for (QComboBox* combo : window.findChildren<QComboBox*>()) {
        const QAbstractItemModel* items = combo->model();
        connect(items, &QAbstractItemModel::rowsInserted, this, &FormFit::fitLater);
        connect(items, &QAbstractItemModel::rowsRemoved, this, &FormFit::fitLater);
        connect(items, &QAbstractItemModel::modelReset, this, &FormFit::fitLater);
        connect(items, &QAbstractItemModel::dataChanged, this, &FormFit::fitLater);
    }
    window.ensurePolished();
    fit();
}

void FormFit::fit() {
    QWidget* central = window.centralWidget();
    const QSize need = place(central);
    const int wider = std::max(0, need.width() - drawnWindow.width());
    // The window's layout adds the menu and status bars to this.
    central->setMinimumHeight(need.height());
    const int height = std::max(drawnWindow.height(), window.minimumSizeHint().height());
    window.setMinimumWidth(drawnMinimumWidth + wider);
    window.setFixedHeight(height);
    const int width = std::max(window.width(), drawnWindow.width() + wider);
    if (window.size() != QSize(width, height)) window.resize(width, height);
}

QSize FormFit::place(QWidget* container) {
    struct Item {
        QWidget* widget;
        QRect drawn;
        QSize size;
        QPoint at;
    };
    // Inside a group box's frame, below its title.
    const QMargins inset = container->contentsMargins();
    // The central widget: the window's width, and no bottom drawn.
    const QSize room = drawn.contains(container) ? drawn.value(container).size()
                                                 : QSize(drawnWindow.width(), QWIDGETSIZE_MAX);
    std::vector<Item> items;
    for (QWidget* w : childrenOf.value(container)) {
        const QRect d = drawn.value(w);
        QSize need = textNeed(w);
        if (childrenOf.contains(w)) need = need.expandedTo(place(w));
        items.push_back({w, d, d.size().expandedTo(need),
                         QPoint(std::max(d.x(), inset.left()), std::max(d.y(), inset.top()))});
    }
    // A widget drawn after another across (down) and beside it down (across),
    // as drawn or as grown, stays after it by the drawn distance or kGap,
    // whichever is less.
    for (bool moved = true; moved;) {
        moved = false;
        for (Item& b : items) {
            for (const Item& a : items) {
                const bool besideDown =
                    overlap(a.drawn.y(), a.drawn.height(), b.drawn.y(), b.drawn.height()) ||
                    overlap(a.at.y(), a.size.height(), b.at.y(), b.size.height());
                const bool besideAcross =
                    overlap(a.drawn.x(), a.drawn.width(), b.drawn.x(), b.drawn.width()) ||
                    overlap(a.at.x(), a.size.width(), b.at.x(), b.size.width());
                const int gapAcross = b.drawn.x() - (a.drawn.x() + a.drawn.width());
                const int gapDown = b.drawn.y() - (a.drawn.y() + a.drawn.height());
                if (gapAcross >= 0 && besideDown) {
                    const int x = a.at.x() + a.size.width() + std::min(gapAcross, kGap);
                    if (x > b.at.x()) {
                        b.at.setX(x);
                        moved = true;
                    }
                }
                if (gapDown >= 0 && besideAcross) {
                    const int y = a.at.y() + a.size.height() + std::min(gapDown, kGap);
                    if (y > b.at.y()) {
                        b.at.setY(y);
                        moved = true;
                    }
                }
            }
        }
    }
    QSize need;
    for (const Item& i : items) {
        if (i.widget->geometry() != QRect(i.at, i.size)) i.widget->setGeometry(QRect(i.at, i.size));
        const int right = std::clamp(room.width() - i.drawn.x() - i.drawn.width(), 0, kGap);
        const int bottom = std::max(
            inset.bottom(), std::clamp(room.height() - i.drawn.y() - i.drawn.height(), 0, kGap));
        need = need.expandedTo(
            QSize(i.at.x() + i.size.width() + right, i.at.y() + i.size.height() + bottom));
    }
    return need;
}

QSize FormFit::textNeed(QWidget* w) const {
    const QFontMetrics fm = w->fontMetrics();
    QStyle* style = w->style();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text().isEmpty() ? QSize() : label->sizeHint();  // the picture fits any size
    if (auto* box = qobject_cast<QCheckBox*>(w))
        return besideMark(*box, QStyle::SE_CheckBoxContents);
    if (auto* radio = qobject_cast<QRadioButton*>(w))
        return besideMark(*radio, QStyle::SE_RadioButtonContents);
    if (auto* button = qobject_cast<QPushButton*>(w)) return button->sizeHint();
    if (auto* group = qobject_cast<QGroupBox*>(w)) return group->minimumSizeHint();  // its title
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (combo->count() == 0) return {};
        int widest = 0;
        int tallest = 0;
        for (int i = 0; i < combo->count(); ++i) {
            widest = std::max(widest, fm.horizontalAdvance(combo->itemText(i)));
            tallest = std::max(tallest, glyphRoom(*combo, combo->itemText(i), false));
        }
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        opt.currentText = combo->currentText();
        const QRect field =
            style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
        // Its text is drawn a pixel in from each side of the field. A name
        // longer than twice the drawn width is cut; the list shows it whole.
        const int across =
            std::min(widest + 2 + combo->width() - field.width(), 2 * drawn.value(combo).width());
        return {across, tallest + combo->height() - field.height()};
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        QStyleOptionFrame opt;
        opt.initFrom(edit);
        opt.lineWidth = edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
        opt.state |= QStyle::State_Sunken;
        const QRect field = style->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
        // What is typed: Latin, with ascenders and descenders, or Chinese.
        const QString typed = edit->displayText() + QStringLiteral("Wgjy账号");
        return {0, glyphRoom(*edit, typed, true) + edit->height() - field.height()};
    }
    if (auto* text = qobject_cast<QTextEdit*>(w); text && text->isReadOnly()) {
        // The fixed text whole at its width: no scroll bar.
        const std::unique_ptr<QTextDocument> doc(text->document()->clone());
        doc->setTextWidth(text->contentsRect().width());
        return {0, qCeil(doc->size().height()) + text->height() - text->contentsRect().height()};
    }
    return {};
}

bool FormFit::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::ScreenChangeInternal:
            if (watched == &window) fitLater();
            break;
        case QEvent::LayoutRequest:
            if (watched != &window) fitLater();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, e);
}

void FormFit::fitLater() {
    if (pending) return;
    pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            pending = false;
            fit();
        },
        Qt::QueuedConnection);
}
