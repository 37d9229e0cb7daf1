/*
 * Checks how the screen-saver daemon's settings text is turned into program paths. Only the
 * "programs" resource is read, with its continuation lines, display names, disabled marks, shell
 * quoting and operators, resource-file escapes, home expansion and search-path lookup. Results are
 * lexically normalised, and relative paths are dropped. It also checks that a settings file
 * missing or unreadable as a whole gives an empty list or none respectively.
 */
#include "Saver/XScreenSaverPrograms.hpp"

#include "TestSupport/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
namespace xscreensaver = platform::saver::xscreensaver;

TEST(XScreenSaverPrograms, TheProgramsListNamesItsFiles) {
    testsupport::TempDir dir;
    const fs::path home = "/home/ann";
    fs::create_directories(dir.path() / "bin");
    std::ofstream(dir.path() / "bin" / "zelto-saver") << "";
    // Entries are separated by colons. A relative entry and a missing folder come before the
    // folder that holds the program, so a bare name resolves only through the last entry.
    const std::string searchPath = "relative:" + (dir.path() / "none").string() + ":" + (dir.path() / "bin").string();
    struct Case {
        const char* name;
        std::string text;
        std::vector<fs::path> paths;
    };
    // Each case pairs a settings text with the paths expected from it. For example,
    // "/opt/x/../Other.saver" normalises to "/opt/Other.saver", and "\101" is the octal escape for
    // 'A'.
    const std::vector<Case> cases = {
        {"the daemon's own layout, with a quoted name, a visual and a disabled entry",
         "timeout: 0:10:00\n"
         "programs:\t\t\t\t\t\t\t      \\\n"
         "  \"Zelto Globe\"  ~/.local/share/screensavers/Zelto.saver/zelto-saver --root  \\n\\\n"
         "- GL: \t\t$HOME/Old.saver/zelto-saver -root \\n\\\n"
         "\t\t/opt/x/../Other.saver/zelto-saver\t\t\t\t\t\t      \\n\\\n"
         "\n"
         "pointerHysteresis: 10\n",
         {home / ".local/share/screensavers/Zelto.saver/zelto-saver", home / "Old.saver/zelto-saver",
          "/opt/Other.saver/zelto-saver"}},
        {"a bare name found on the search path", "programs: zelto-saver -root \\n\\\n  nowhere-to-be-found \\n\n",
         {(dir.path() / "bin" / "zelto-saver").lexically_normal()}},
        {"entries after the list are not programs", "programs: \\\n  ${HOME}/A.saver/a \\n\\\n\nlock: /B.saver/b\n",
         {home / "A.saver/a"}},
        {"a resource-file star, and relative paths are not read", "*programs: ./Local.saver/x /C.saver/c\n",
         {"/C.saver/c"}},
        {"no list", "mode: random\nprogramsX: /D.saver/d\n", {}},
        {"an unclosed quote ends the entry", "programs: /E.saver/e \"Unclosed /F.saver/f\n", {"/E.saver/e"}},
        {"a path with a blank, quoted or escaped as the shell reads it",
         "programs: \\\n"
         "  \"Zelto\" \"/opt/My Savers/Zelto.saver/zelto-saver\" -root \\n\\\n"
         "  '/opt/Single Quoted.saver/zelto-saver' -root \\n\\\n"
         "  ~/My\\ Saver.saver/zelto-saver -root \\n\\\n"
         "  \"Zelto\" \"$HOME/Double Quoted.saver/zelto-saver\" -root \\n\\\n"
         "  \"$HOME/A Display Name\" -root '$HOME/not expanded' ~/\n",
         {"/opt/My Savers/Zelto.saver/zelto-saver", "/opt/Single Quoted.saver/zelto-saver",
          home / "My Saver.saver/zelto-saver", home / "Double Quoted.saver/zelto-saver", home / ""}},
        {"a display name only at an entry's start; a program started through another",
         "programs: GL: nice -n 5 \"/opt/Quoted Arg.saver/zelto-saver\" -root \\n\\\n"
         "  - \"Name /H.saver/h\" /I.saver/i\n",
         {"/opt/Quoted Arg.saver/zelto-saver", "/I.saver/i"}},
        {"the shell's operators end words; CR LF line ends",
         "programs: \\\r\n  /K.saver/k>/dev/null \\n\\\r\n  (/L.saver/l -root) \\n\\\r\n  sleep 1;/M.saver/m&\r\n",
         {"/K.saver/k", "/dev/null", "/L.saver/l", "/M.saver/m"}},
        {"octal and backslash escapes of the resource file",
         "programs: /J\\101K.saver/j /L\\\\\\\\M.saver/l\n", {"/JAK.saver/j", "/L\\M.saver/l"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xscreensaver::programPaths(c.text, home, searchPath), c.paths) << c.name;
}

// A file that is there but cannot be read whole names programs nobody
// knows: the answer is none, never an empty list.
TEST(XScreenSaverPrograms, UserFileIsReadWhenThereAndWhole) {
    testsupport::TempDir dir;
    using Paths = std::optional<std::vector<fs::path>>;
    // A missing file, or no file given at all, names no programs, so the answer is an empty list
    // rather than none.
    EXPECT_EQ(xscreensaver::userProgramPaths(dir.path() / "missing"), Paths(std::vector<fs::path>{}));
    EXPECT_EQ(xscreensaver::userProgramPaths(std::nullopt), Paths(std::vector<fs::path>{}));
    std::ofstream(dir.path() / "settings") << "programs: /G.saver/zelto-saver --root\n";
    EXPECT_EQ(xscreensaver::userProgramPaths(dir.path() / "settings"), Paths(std::vector<fs::path>{"/G.saver/zelto-saver"}));
    // The valid list is followed by over 2 MiB of filler, and a folder stands where the file
    // should be. Each must give nullopt and a reason instead of a partial list.
    std::ofstream(dir.path() / "large") << "programs: /G.saver/zelto-saver --root\n" << std::string(2 << 20, '#');
    fs::create_directory(dir.path() / "folder");
    for (const char* unreadable : {"large", "folder"}) {
        std::string why;
        EXPECT_EQ(xscreensaver::userProgramPaths(dir.path() / unreadable, &why), std::nullopt) << unreadable;
        EXPECT_FALSE(why.empty()) << unreadable;
    }
}

} // namespace
