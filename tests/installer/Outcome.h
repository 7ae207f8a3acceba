/*
 * Turns the way an operation ends into one string, so that a test can compare success and either
 * kind of error with plain text from a table row.
 */
#pragma once

#include "LicenseAPIError.h"
#include "PlatformError.h"

#include <QString>

// What an operation ended in: "" for success, "CODE: message" for the launcher's errors, or the platform's domain.
template <typename Operation> QString outcomeOf(Operation operation) {
    // Only these two error types become text; an exception of another type passes through to the
    // caller.
    try {
        operation();
        return QString();
    } catch (const LicenseAPIError& error) {
        return error.code + QStringLiteral(": ") + error.message;
    } catch (const PlatformError& error) {
        switch (error.domain) {
        case PlatformError::Domain::File:
            return QStringLiteral("platform: file");
        case PlatformError::Domain::PropertyList:
            return QStringLiteral("platform: property list");
        case PlatformError::Domain::Process:
            return QStringLiteral("platform: process");
        case PlatformError::Domain::Cancelled:
            return QStringLiteral("platform: cancelled");
        default:
            return QStringLiteral("platform: other");
        }
    }
}
