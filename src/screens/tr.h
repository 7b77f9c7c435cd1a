#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// The screens' way to the translated texts: Tr.t("exit"), Tr.t("role_added", argument).
class Tr : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(QString localeName READ localeName NOTIFY localeNameChanged)
public:
    using QObject::QObject;

    bool loaded() const { return m_loaded; }
    QString localeName() const { return m_localeName; }

    // i18n(context, key[, argument]); an undefined or null argument counts as none.
    Q_INVOKABLE QString t(const QString& key, const QVariant& argument = QVariant()) const;
    // Resolves the system's preferred locale among the supported ones and loads its texts.
    Q_INVOKABLE void loadPreferredLocale();

Q_SIGNALS:
    void loadedChanged();
    void localeNameChanged();

private:
    bool m_loaded = false;
    QString m_localeName;
};
