#pragma once

#include "ButtonFace.h"
#include "QuorPrimaryStyle.h"
#include "QuorSecondaryStyle.h"

#include <QAbstractButton>

class QHBoxLayout;
class QLabel;
class SymbolLabel;

// A button drawn in one of the launcher's styles. Its label is a row of an optional symbol and an optional text,
// and optionally a symbol pushed to the far end.
class QuorButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit QuorButton(QuorPrimaryStyle style, QWidget* parent = nullptr);
    explicit QuorButton(QuorSecondaryStyle style, QWidget* parent = nullptr);

    void setButtonStyle(QuorPrimaryStyle style) { setFace(style.face()); }
    void setButtonStyle(QuorSecondaryStyle style) { setFace(style.face()); }
    const ButtonFace& face() const { return m_face; }

    // The text is also the name a screen reader announces.
    void setLabel(const QString& text, const QString& symbol = {});
    void setTrailingSymbol(const QString& symbol);
    QString labelText() const;

    static void paintFace(QPainter& painter, const QRectF& rect, const ButtonFace& face, bool pressed);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QuorButton(const ButtonFace& face, QWidget* parent);
    void setFace(const ButtonFace& face);

    ButtonFace m_face;
    QHBoxLayout* m_row;
    SymbolLabel* m_leadingSymbol;
    QLabel* m_text;
    SymbolLabel* m_trailingSymbol;
};
