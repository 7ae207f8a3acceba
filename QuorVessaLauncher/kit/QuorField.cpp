#include "QuorField.h"

#include "ContinuousRoundedRect.h"
#include "QuorFont.h"
#include "QuorPalette.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr qreal boxRadius = 9;

class FieldBox : public QWidget {
public:
    explicit FieldBox(QWidget* content) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 11, 12, 11);
        layout->setSpacing(0);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(rect(), boxRadius), QuorPalette::white());
        painter.setPen(QPen(QuorPalette::line(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), boxRadius));
    }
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
