#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/OndaraCommand.h"
#include "hardware/OndaraFamilies.h"
#include "platform/Clock.h"
#include "platform/PlatformFromEnvironment.h"
#include "platform/PropertyListLibrary.h"
#include "sensors/PrintableText.h"
#include "sensors/SystemLog.h"

// The tool's information property list, kept in a section of its own as the
// platform's command-line tools carry theirs. Nothing refers to it, so it is
// marked to be retained: the programs are linked with --gc-sections.
[[gnu::used, gnu::retain, gnu::section(".info_plist")]] static const char kInfoPropertyList[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<dict>\n"
    "\t<key>CFBundleName</key>\n\t<string>Ondara Command-Line Edition</string>\n"
    "\t<key>CFBundleIdentifier</key>\n\t<string>net.ondara.ondara-cli</string>\n"
    "\t<key>CFBundleInfoDictionaryVersion</key>\n\t<string>6.0</string>\n"
    "\t<key>CFBundleShortVersionString</key>\n\t<string>4.98</string>\n"
    "</dict>\n</plist>\n";

// Exit status for a machine that cannot be read at all (a malformed document).
constexpr int kStatusPlatformError = 3;

// Through the C library's streams: the C++ ones would set up their locales at
// every start, which a run that prints a few lines pays for in full.
void print(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// Ends the run without freeing the sensors and the registry object by object
// (thousands of each on a machine with many channels): the process's end
// frees them at once. Sanitizer builds end as usual, so that leaks show.
[[noreturn]] void exitWithoutTeardown(int status) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::exit(status);
#else
    std::fflush(nullptr);
    std::_Exit(status);
#endif
}

int main(int argc, char* argv[]) {
    ondara::chooseDiagnosticsDestination(std::getenv("ONDARA_LOG"));
    // Alone on the command line, "--version" names the tool from the list
    // above; anywhere else it is an invalid argument like any other.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        const auto text = ondara::cli::versionText(kInfoPropertyList);
        if (!text) {
            print(stderr, "ondara: the information property list cannot be read\n");
            return kStatusPlatformError;
        }
        print(stdout, *text);
        return ondara::cli::kStatusOK;
    }
    // Argument errors end the run before the machine is even looked at.
    std::string out, err;
    const auto options =
        ondara::cli::parseOndaraArguments(std::vector<std::string>(argv + 1, argv + argc), err);
    if (!options) {
        print(stderr, err);
        return ondara::cli::kStatusArgumentError;
    }
    // A machine document is a property list: where this program cannot read
    // those (the static `ondara`), the one that can takes the run from here,
    // before anything is done or logged twice.
    if (const char* machine = std::getenv("ONDARA_MACHINE"); machine && *machine) {
        (void)ondara::platform::propertyListLibrary();
    }
    try {
        // One run shows one moment: each sensor is read once, however long
        // the run takes and in whatever order the families ask.
        ondara::platform::install(ondara::platform::platformFromEnvironment(
            std::make_shared<ondara::platform::SnapshotClock>()));
    } catch (const ondara::platform::PlatformError& error) {
        // The message may quote the document: printed, it must not drive the terminal.
        print(stderr, "ondara: " + ondara::printableText(error.what()) + '\n');
        return kStatusPlatformError;
    }
    ondara::cli::registerOndaraSensorFamilies();
    // Printed when the run is over: until then the run may still be handed to
    // ondara-plist (PropertyListHandover.cpp), which prints it all itself.
    const auto sensors = ondara::cli::sensorsInDisplayOrder(options->skipSMART);
    const int status = ondara::cli::runOndara(*options, sensors, out, err);
    print(stdout, out);
    print(stderr, err);
    exitWithoutTeardown(status);
}
