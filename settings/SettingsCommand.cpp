#include "settings/SettingsCommand.h"

#include "presentation/PreferenceValues.h"
#include "sensors/PrintableText.h"
#include "settings/SettingsDocument.h"

namespace ondara::settings {

namespace {

constexpr char kUsage[] =
    "usage: ondara-settings                        opens the settings window\n"
    "       ondara-settings --history              opens the history window\n"
    "       ondara-settings --get KEY              a setting as the tray reads it\n"
    "       ondara-settings --set KEY VALUE        e.g. --set UpdateInterval 5\n"
    "       ondara-settings --tray [SENSOR-ID...]  the tray's sensors, in order\n"
    "       ondara-settings --list                 tray, menu or -, identifier, name\n"
    "       ondara-settings --help                 this text\n";

constexpr int kExitCannotWrite = 1;
constexpr int kExitUsage = 2;

void printUsage(std::ostream& out, const SettingsContext& context) {
    out << kUsage;
    for (const bool perComputer : {false, true}) {
        out << (perComputer ? "keys of this computer (serial number " +
                                  printableText(context.localSerialNumber) +
                                  "), each computer has its own:\n"
                            : std::string("keys for every computer:\n"));
        for (const auto& setting : SettingsDocument::editableSettings()) {
            if ((setting->scope == preferences::SettingScope::perComputer) == perComputer) {
                out << "  " << setting->key
                    << std::string(setting->key.size() < 30 ? 30 - setting->key.size() : 1, ' ')
                    << SettingsDocument::valuesTaken(*setting) << '\n';
            }
        }
    }
}

int usage(std::ostream& err, const SettingsContext& context) {
    printUsage(err, context);
    return kExitUsage;
}

// This computer's settings as a first start makes them, when there are none.
void ensureLocalPreferences(SettingsDocument& document, const SettingsContext& context) {
    if (!document.hasLocalPreferences()) {
        document.createLocalPreferences(context.localSensors ? context.localSensors() : nullptr);
    }
}

int save(SettingsDocument& document, const SettingsContext& context, std::ostream& err) {
    if (const auto saved = document.save(); !saved) {
        err << "ondara-settings: cannot write " << context.domain->file().string() << ": "
            << saved.error.message() << '\n';
        return kExitCannotWrite;
    }
    return 0;
}

} // namespace

bool isCommandLine(const std::vector<std::string>& arguments) {
    return !arguments.empty() && arguments.front().starts_with("--");
}

int runSettingsCommand(const std::vector<std::string>& arguments, const SettingsContext& context,
                       std::ostream& out, std::ostream& err) {
    if (arguments.empty()) {
        return usage(err, context);
    }
    if (arguments.size() == 1 && arguments.front() == "--help") {
        printUsage(out, context);
        return 0;
    }
    SettingsDocument document(context.domain, context.localSerialNumber, context.trayDomain);
    const std::string& command = arguments.front();
    if (command == "--get" || command == "--set") {
        const size_t expected = command == "--get" ? 2 : 3;
        if (arguments.size() != expected) {
            return usage(err, context);
        }
        const auto* setting = SettingsDocument::settingNamed(arguments[1]);
        if (!setting) {
            err << "ondara-settings: unknown key '" << printableText(arguments[1]) << "'\n";
            return usage(err, context);
        }
        if (command == "--get") {
            if (setting->scope == preferences::SettingScope::perComputer &&
                !document.hasLocalPreferences()) {
                err << "ondara-settings: " << setting->key
                    << " is kept for each computer, and this computer (serial number "
                    << printableText(context.localSerialNumber)
                    << ") has no settings yet: the tray takes its default\n";
            }
            out << document.valueText(*setting) << '\n';
            return 0;
        }
        // Checked before this computer's sensors are read for a first start.
        std::string problem;
        const auto parsed = SettingsDocument::parseValueText(*setting, arguments[2], problem);
        if (!parsed) {
            err << "ondara-settings: " << printableText(problem) << '\n';
            return kExitUsage;
        }
        if (setting->key == std::string_view("TemperatureUnit")) {
            // Limits are kept in the unit: they are converted with it, for
            // the sensors this computer reports.
            const auto local = context.localSensors ? context.localSensors() : nullptr;
            if (!document.hasLocalPreferences()) {
                document.createLocalPreferences(local);
            }
            const auto unit = static_cast<int32_t>(preferences::integerValue(*parsed).value_or(0));
            if (const auto kept = document.setTemperatureUnit(unit, {local}); !kept.empty()) {
                err << "ondara-settings: the limits of " << kept.size()
                    << " sensors that this computer does not report keep their numbers\n";
            }
            return save(document, context, err);
        }
        ensureLocalPreferences(document, context);
        document.setValueText(*setting, arguments[2]);
        return save(document, context, err);
    }
    if (command == "--tray") {
        ensureLocalPreferences(document, context);
        const std::vector<std::string> tray(arguments.begin() + 1, arguments.end());
        std::vector<std::string> menu;
        for (const auto& listed : document.trayIdentifiers()) {
            menu.push_back(listed);
        }
        for (const auto& listed : document.menuIdentifiers()) {
            menu.push_back(listed);
        }
        std::erase_if(menu, [&](const std::string& identifier) {
            return std::find(tray.begin(), tray.end(), identifier) != tray.end();
        });
        if (const auto problem = document.setTrayAndMenu(tray, menu); !problem.empty()) {
            err << "ondara-settings: " << printableText(problem) << '\n';
            return kExitUsage;
        }
        return save(document, context, err);
    }
    if (command == "--list" && arguments.size() == 1) {
        if (!document.hasLocalPreferences()) {
            // Shown as a first start would make them; nothing is saved.
            err << "ondara-settings: this computer (serial number "
                << printableText(context.localSerialNumber)
                << ") has no settings yet; listed as they would be made (--set, --tray or the "
                   "window saves them)\n";
            ensureLocalPreferences(document, context);
        }
        const auto tray = document.trayIdentifiers();
        const auto menu = document.menuIdentifiers();
        for (const auto& identifier : document.gaugeIdentifiers()) {
            const bool inTray = std::find(tray.begin(), tray.end(), identifier) != tray.end();
            const bool inMenu = std::find(menu.begin(), menu.end(), identifier) != menu.end();
            const auto gauge = document.gauge(identifier);
            out << (inTray   ? "tray"
                    : inMenu ? "menu"
                             : "-   ")
                << "  " << printableText(identifier) << "  "
                << printableText(gauge ? gauge->customName().value_or("") : "") << '\n';
        }
        return 0;
    }
    return usage(err, context);
}

} // namespace ondara::settings
