#pragma once
// The application's one settings object over its user settings, an INI file kept by
// QSettings at $XDG_CONFIG_HOME/vantrel/vantrel.conf. Registered defaults live here in
// code: a key that was never changed is never written. Every property change is stored at
// once and signalled through changed(); those that the press monitor or the status item
// act on also emit zelkSettingsChanged(), the application's "ZelkSettingsChanged".
// Values are kept as stored; effectivePressDelay() and effectiveImageDPI() give what the
// users of the two numbers should take. Main thread only.
//
// On first use the settings of the legacy "com.qv.zelk" file ($XDG_CONFIG_HOME/
// com.qv.zelk.conf) are copied once, when the application has none of its own.

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

namespace zelk {

class Settings : public QObject {
    Q_OBJECT

public:
    // Files and folders one Settings object works on.
    struct Locations {
        QString settingsFile;
        QString legacyFile;
        QString autostartFolder;
        // The program an autostart entry starts.
        QString program;

        static Locations standard();
    };

    // The instance over the standard locations, made on first use.
    static Settings& shared();

    // A separate instance over other files (tests).
    explicit Settings(Locations locations, QObject* parent = nullptr);
    ~Settings() override;

    bool pressEnabled() const { return pressEnabled_; }
    double pressDelay() const { return pressDelay_; }
    bool pressInWindows() const { return pressInWindows_; }
    bool showMenuBarIcon() const { return showMenuBarIcon_; }
    double imageDPI() const { return imageDPI_; }
    bool placeNextToOriginal() const { return placeNextToOriginal_; }
    bool revealOutputs() const { return revealOutputs_; }

    void setPressEnabled(bool value);
    void setPressDelay(double value);
    void setPressInWindows(bool value);
    void setShowMenuBarIcon(bool value);
    void setImageDPI(double value);
    void setPlaceNextToOriginal(bool value);
    void setRevealOutputs(bool value);

    // The stored number when it is finite and positive, else the registered default.
    double effectivePressDelay() const;
    double effectiveImageDPI() const;

    // Registers (true) or removes (false) the autostart entry; a failure is logged as
    // "login item: " and the reason. Emits changed() in every case.
    void setLaunchAtLogin(bool on);
    bool launchAtLogin() const;

    // Keys without a property ("onboarded", "verboseLog"), read with their registered
    // default when unset (false for a key without one).
    bool boolValue(const QString& key) const;
    void setBoolValue(const QString& key, bool value);
    // True when the key has been written to the settings file.
    bool isStored(const QString& key) const;

    // Announces a change the press monitor and the status item act on (also used by the
    // permission monitor).
    void postSettingsChanged();

    static double registeredDouble(const QString& key);

signals:
    void changed();
    void zelkSettingsChanged();

private:
    void migrateLegacyDefaults();
    QVariant storedOrDefault(const QString& key) const;
    void store(const QString& key, const QVariant& value, bool announce);

    Locations locations_;
    std::unique_ptr<QSettings> d_;
    bool pressEnabled_ = true;
    double pressDelay_ = 0.5;
    bool pressInWindows_ = true;
    bool showMenuBarIcon_ = true;
    double imageDPI_ = 200.0;
    bool placeNextToOriginal_ = true;
    bool revealOutputs_ = false;
};

}  // namespace zelk
