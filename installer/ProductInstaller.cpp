/*
 * Sends each change of the published state through publishProperty together with the signal that
 * belongs to it. Use these setters instead of assigning the fields, or the bindings on the
 * properties will not hear of the change.
 */
#include "ProductInstaller.h"
#include "PublishedProperty.h"

ProductInstaller::ProductInstaller(QObject* parent, const TransportOptions& transportOptions)
    : QObject(parent), transportOptions(transportOptions) {}

ProductInstaller::~ProductInstaller() = default;

void ProductInstaller::setPhase(const QString& value) {
    publishProperty(*this, publishedPhase, value, &ProductInstaller::phaseChanged);
}

void ProductInstaller::setProgress(double value) {
    publishProperty(*this, publishedProgress, value, &ProductInstaller::progressChanged);
}

void ProductInstaller::setBusy(bool value) {
    publishProperty(*this, publishedBusy, value, &ProductInstaller::busyChanged);
}

// An empty optional publishes that there is no error.
void ProductInstaller::setErrorMessage(const std::optional<QString>& value) {
    publishProperty(*this, publishedErrorMessage, value, &ProductInstaller::errorMessageChanged);
}
