/*
 * Stacks a caption over a content widget and wraps that widget in a FieldBox, which draws the
 * frame in its place. The content's font is set before the box is made, because the box measures
 * that font to fix the height of a line edit. Afterwards the box follows the content's focus
 * through an event filter, and setLabel keeps the caption and the accessible name equal.
 */
#include "QuorField.h"

#include "ContinuousRoundedRect.h"
#include "FocusRing.h"
#include "QuorFont.h"
#include "QuorPalette.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr qreal boxRadius = 9;
constexpr QMargins contentPadding(12, 11, 12, 11);
// A line edit keeps a margin of its own around its text line.
constexpr QMargins lineEditMargins(2, 1, 2, 1);

// The white box around the content. A press anywhere in it, padding included, goes to the content, and the box
// wears the focus ring while the content holds the focus.
class FieldBox : public QWidget {
public:
    explicit FieldBox(QWidget* content) : content(content) {
        auto* layout = new QVBoxLayout(this);
        layout->setSpacing(0);
        layout->addWidget(content);
        if (qobject_cast<QLineEdit*>(content)) {
            // The text line is as high as the font's line, the padding measured from the text itself.
            layout->setContentsMargins(contentPadding - lineEditMargins);
            // The layout margins come to 10 on each side (12 - 2 and 11 - 1). With a font 16 high
            // the edit is fixed at 18 and the box is 38 high. This is worked out once, so a font
            // given to the content later does not change the height.
            content->setFixedHeight(content->fontMetrics().height() + lineEditMargins.top() + lineEditMargins.bottom());
        } else {
            layout->setContentsMargins(contentPadding);
        }
        content->installEventFilter(this);
        setCursor(Qt::IBeamCursor);
    }

protected:
    // The focus belongs to the content, so the box gets no focus events of its own and has to
    // watch for them to repaint its ring. The base call lets the event go on to the content.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == content && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        return QWidget::eventFilter(watched, event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        content->setFocus(Qt::MouseFocusReason);
        event->accept();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(rect(), boxRadius), QuorPalette::white());
        if (content->hasFocus()) {
            // The ring replaces the grey outline; the two are not drawn together.
            paintFocusRing(painter, rect(), boxRadius);
            return;
        }
        painter.setPen(QPen(QuorPalette::line(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), boxRadius));
    }

private:
    QWidget* content;
};

} // namespace

QuorField::QuorField(const QString& label, QWidget* content, QWidget* parent)
    : QWidget(parent), m_label(new QLabel), m_content(content) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(quorFont(11, QFont::DemiBold));
    QPalette captionColours = m_label->palette();
    captionColours.setColor(QPalette::WindowText, QuorPalette::secondary());
    m_label->setPalette(captionColours);
    m_label->setBuddy(content);
    column->addWidget(m_label, 0, Qt::AlignLeft);

    content->setFont(quorFont(13));
    if (auto* edit = qobject_cast<QLineEdit*>(content))
        edit->setFrame(false);
    QPalette contentColours = content->palette();
    // A transparent base lets the white fill of the box show through the content.
    contentColours.setColor(QPalette::Base, Qt::transparent);
    contentColours.setColor(QPalette::Text, QuorPalette::ink());
    content->setPalette(contentColours);
    column->addWidget(new FieldBox(content));
    setLabel(label);
}

void QuorField::setLabel(const QString& label) {
    m_label->setText(label);
    m_content->setAccessibleName(label);
}

QString QuorField::label() const {
    return m_label->text();
}
