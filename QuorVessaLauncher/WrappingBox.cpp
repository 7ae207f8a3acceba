/*
 * Keeps the inherited minimum width but gives zero as minimum height.
 */
#include "WrappingBox.h"

QSize WrappingBox::minimumSizeHint() const {
    return {QWidget::minimumSizeHint().width(), 0};
}
