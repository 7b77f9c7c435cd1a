/*
 * Builds printer profiles from the JSON resource and checks them on the way in, so a finished
 * profile holds only fonts with a positive column count and numbers that fit one byte. fromName()
 * does the work and load() wraps it as a coroutine. The data is read and parsed again at every
 * call, so callers should keep the profile they get.
 */
#include "capability_profile.h"

#include "escpos_error.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

const QString dataPath = QStringLiteral(":/escpos/capabilities.json");

QJsonObject readProfiles() {
    QFile file(dataPath);
    if (!file.open(QIODevice::ReadOnly))
        throw EscPosError(QStringLiteral("Cannot open the printer capability data %1").arg(dataPath));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw EscPosError(QStringLiteral("The printer capability data is not valid JSON: %1 at offset %2")
                              .arg(parseError.errorString())
                              .arg(parseError.offset));
    const QJsonValue profiles = document.object().value(QStringLiteral("profiles"));
    if (!profiles.isObject())
        throw EscPosError(QStringLiteral("The printer capability data has no \"profiles\" object"));
    return profiles.toObject();
}

// Code page and font numbers are the byte that follows ESC t or ESC M.
int commandNumber(const QString& profile, const QString& key) {
    // Text that is not a number clears ok, and the range keeps the value within one byte: "16"
    // gives 16, while "256" throws.
    bool ok = false;
    const int number = key.toInt(&ok);
    if (!ok || number < 0 || number > 255)
        throw EscPosError(QStringLiteral("Printer capability profile \"%1\" has an invalid number \"%2\"")
                              .arg(profile, key));
    return number;
}

} // namespace

CapabilityProfile CapabilityProfile::fromName(const QString& name) {
    // A missing name yields an undefined value, so the one isObject() test catches unknown names
    // and malformed entries alike.
    const QJsonValue entry = readProfiles().value(name);
    if (!entry.isObject())
        throw EscPosError(QStringLiteral("Unknown printer capability profile \"%1\"").arg(name));
    const QJsonObject object = entry.toObject();

    CapabilityProfile profile;
    profile.m_key = name;
    profile.m_name = object.value(QStringLiteral("name")).toString();
    profile.m_vendor = object.value(QStringLiteral("vendor")).toString();

    // A missing "fonts" key gives an empty object: the loop is skipped and the profile simply has
    // no fonts. Code pages behave the same way.
    const QJsonObject fonts = object.value(QStringLiteral("fonts")).toObject();
    for (auto it = fonts.begin(); it != fonts.end(); ++it) {
        const QJsonObject font = it.value().toObject();
        // toInt() gives 0 when the value is missing or not a whole number, so the check below
        // refuses those cases too.
        const int columns = font.value(QStringLiteral("columns")).toInt();
        if (columns <= 0)
            throw EscPosError(QStringLiteral("Printer capability profile \"%1\" gives font %2 no columns")
                                  .arg(name, it.key()));
        profile.m_fonts.insert(commandNumber(name, it.key()),
                               Font{font.value(QStringLiteral("name")).toString(), columns});
    }

    const QJsonObject codePages = object.value(QStringLiteral("codePages")).toObject();
    for (auto it = codePages.begin(); it != codePages.end(); ++it) {
        if (!it.value().isString())
            throw EscPosError(
                QStringLiteral("Printer capability profile \"%1\" names no encoding for code page %2")
                    .arg(name, it.key()));
        // The map sorts by number, whereas the JSON keys sort as text, with "10" before "2".
        // codePageNumber() relies on the numeric order.
        profile.m_codePages.insert(commandNumber(name, it.key()), it.value().toString());
    }
    return profile;
}

// The name is taken by value so that the coroutine owns its copy, whatever becomes of the caller's
// string.
QCoro::Task<CapabilityProfile> CapabilityProfile::load(QString name) {
    co_return fromName(name);
}

QStringList CapabilityProfile::profileNames() {
    return readProfiles().keys();
}

std::optional<int> CapabilityProfile::codePageNumber(const QString& encoding) const {
    // Keys ascend, so the first match is the lowest number: with one encoding at 2 and 10, the
    // result is 2. The comparison is exact, including case.
    for (auto it = m_codePages.begin(); it != m_codePages.end(); ++it) {
        if (it.value() == encoding)
            return it.key();
    }
    return std::nullopt;
}
