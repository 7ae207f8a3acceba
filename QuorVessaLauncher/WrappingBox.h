#pragma once

#include <QWidget>

// A box whose height follows its width: wrapping texts inside it make the layout's own minimum height the
// height they would need at their narrowest, far more than they take at the width the box is given. This box
// leaves its height to the height its layout needs at its actual width.
class WrappingBox final : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    QSize minimumSizeHint() const override;
};
