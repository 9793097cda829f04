/*
 * Keeps the properties in memory beside the stored file: construction runs the one-time copy of
 * old settings, then loads the fields, with the registered default for an unset key. A property's
 * setter changes its field first, then writes the file and only then signals, so a listener reads
 * the new value from either place. Keys without a property go straight to the file and signal
 * nothing. The login item is not a stored value at all: it is read from the autostart folder each
 * time.
 */
#include "ZelkApp/Base/Settings.h"

#include "ZelkApp/Base/Log.h"
#include "ZelkApp/Base/LoginItem.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>
#include <utility>
#include <vector>

namespace zelk {

namespace {

// The registered defaults, in registration order. "legacyDefaultsMigrated" and
// "verboseLog" are deliberately absent: unset means false.
const std::vector<std::pair<QString, QVariant>>& registeredDefaults() {
    static const std::vector<std::pair<QString, QVariant>> table{
        {QStringLiteral("pressEnabled"), true},   {QStringLiteral("pressDelay"), 0.5},
        {QStringLiteral("pressInWindows"), true}, {QStringLiteral("showMenuBarIcon"), true},
        {QStringLiteral("imageDPI"), 200.0},      {QStringLiteral("placeNextToOriginal"), true},
        {QStringLiteral("revealOutputs"), false}, {QStringLiteral("onboarded"), false},
    };
    return table;
}

QVariant registeredDefault(const QString& key) {
    for (const auto& [name, value] : registeredDefaults())
        if (name == key) return value;
    return {};
}

const QString kMigrated = QStringLiteral("legacyDefaultsMigrated");

double usable(double stored, const QString& key) {
    return std::isfinite(stored) && stored > 0 ? stored : Settings::registeredDouble(key);
}

}  // namespace

// The program path needs an application object, so the first call of shared() must come after that
// object exists.
Settings::Locations Settings::Locations::standard() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return {
        config + QStringLiteral("/vantrel/vantrel.conf"),
        config + QStringLiteral("/com.qv.zelk.conf"),
        LoginItem::standardFolder(),
        QCoreApplication::applicationFilePath(),
    };
}

Settings& Settings::shared() {
    static Settings* instance = new Settings(Locations::standard());  // lives until the process ends
    return *instance;
}

// d_ opens the file named in locations_, since the parameter has been moved from by then;
// locations_ must therefore stay declared before d_.
Settings::Settings(Locations locations, QObject* parent)
    : QObject(parent),
      locations_(std::move(locations)),
      d_(std::make_unique<QSettings>(locations_.settingsFile, QSettings::IniFormat)) {
    // Runs before the fields are read, so that values copied from the legacy file take effect in
    // this same run.
    migrateLegacyDefaults();
    pressEnabled_ = storedOrDefault(QStringLiteral("pressEnabled")).toBool();
    pressDelay_ = storedOrDefault(QStringLiteral("pressDelay")).toDouble();
    pressInWindows_ = storedOrDefault(QStringLiteral("pressInWindows")).toBool();
    showMenuBarIcon_ = storedOrDefault(QStringLiteral("showMenuBarIcon")).toBool();
    imageDPI_ = storedOrDefault(QStringLiteral("imageDPI")).toDouble();
    placeNextToOriginal_ = storedOrDefault(QStringLiteral("placeNextToOriginal")).toBool();
    revealOutputs_ = storedOrDefault(QStringLiteral("revealOutputs")).toBool();
}

Settings::~Settings() = default;

void Settings::migrateLegacyDefaults() {
    if (d_->value(kMigrated).toBool()) return;
    // One key in the application's own file is enough to skip the copy, so legacy values cannot
    // overwrite newer ones.
    if (d_->allKeys().isEmpty() && QFileInfo::exists(locations_.legacyFile)) {
        QSettings legacy(locations_.legacyFile, QSettings::IniFormat);
        for (const QString& key : legacy.allKeys()) {
            const QVariant value = legacy.value(key);
            if (value.isValid()) d_->setValue(key, value);
        }
    }
    // Set even when nothing was copied, so a legacy file that turns up later is not taken over.
    d_->setValue(kMigrated, true);
    d_->sync();
}

QVariant Settings::storedOrDefault(const QString& key) const {
    const QVariant stored = d_->value(key);
    return stored.isValid() ? stored : registeredDefault(key);
}

double Settings::registeredDouble(const QString& key) { return registeredDefault(key).toDouble(); }

// Does not compare with the old value: setting the same one again writes and signals again.
// changed() comes before zelkSettingsChanged().
void Settings::store(const QString& key, const QVariant& value, bool announce) {
    d_->setValue(key, value);
    d_->sync();
    emit changed();
    if (announce) postSettingsChanged();
}

void Settings::setPressEnabled(bool value) {
    pressEnabled_ = value;
    store(QStringLiteral("pressEnabled"), value, true);
}

void Settings::setPressDelay(double value) {
    pressDelay_ = value;
    store(QStringLiteral("pressDelay"), value, true);
}

// The press monitor takes this value when the change is announced, so it is announced
// like its neighbours; otherwise it would wait for some other change or the next launch.
void Settings::setPressInWindows(bool value) {
    pressInWindows_ = value;
    store(QStringLiteral("pressInWindows"), value, true);
}

void Settings::setShowMenuBarIcon(bool value) {
    showMenuBarIcon_ = value;
    store(QStringLiteral("showMenuBarIcon"), value, true);
}

// Not announced: this and the two setters below emit changed() alone, so listeners of
// zelkSettingsChanged() are not woken.
void Settings::setImageDPI(double value) {
    imageDPI_ = value;
    store(QStringLiteral("imageDPI"), value, false);
}

void Settings::setPlaceNextToOriginal(bool value) {
    placeNextToOriginal_ = value;
    store(QStringLiteral("placeNextToOriginal"), value, false);
}

void Settings::setRevealOutputs(bool value) {
    revealOutputs_ = value;
    store(QStringLiteral("revealOutputs"), value, false);
}

double Settings::effectivePressDelay() const { return usable(pressDelay_, QStringLiteral("pressDelay")); }

double Settings::effectiveImageDPI() const { return usable(imageDPI_, QStringLiteral("imageDPI")); }

void Settings::setLaunchAtLogin(bool on) {
    try {
        if (on)
            LoginItem::registerApp(locations_.autostartFolder, locations_.program);
        else
            LoginItem::unregisterApp(locations_.autostartFolder);
    } catch (const LoginItem::Error& failure) {
        Log::error(QStringLiteral("login item: ") + QString::fromStdString(failure.what()));
    }
    // A listener that asks launchAtLogin() again gets what is on the disk, so after a failure it
    // sees the real state and not the wished one.
    emit changed();
}

bool Settings::launchAtLogin() const { return LoginItem::isRegistered(locations_.autostartFolder); }

bool Settings::boolValue(const QString& key) const { return storedOrDefault(key).toBool(); }

void Settings::setBoolValue(const QString& key, bool value) {
    d_->setValue(key, value);
    d_->sync();
}

// A registered default does not count: "onboarded" reads as false through boolValue() yet is not
// stored until it is written.
bool Settings::isStored(const QString& key) const { return d_->contains(key); }

void Settings::postSettingsChanged() { emit zelkSettingsChanged(); }

}  // namespace zelk
