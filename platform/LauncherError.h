#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <exception>

// Base of every error the launcher throws: a sentence a user can read, and optional details.
class LauncherError : public std::exception {
public:
    virtual QString localizedDescription() const = 0;
    virtual QVariantMap userInfo() const { return {}; }

    const char* what() const noexcept override {
        if (whatText.isNull())
            whatText = localizedDescription().toUtf8();
        return whatText.constData();
    }

private:
    mutable QByteArray whatText;
};
