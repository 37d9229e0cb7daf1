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
    const std::string searchPath = "relative:" + (dir.path() / "none").string() + ":" + (dir.path() / "bin").string();
    struct Case {
        const char* name;
        std::string text;
        std::vector<fs::path> paths;
    };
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
        {"an unclosed quote ends the list", "programs: /E.saver/e \"Unclosed /F.saver/f\n", {"/E.saver/e"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xscreensaver::programPaths(c.text, home, searchPath), c.paths) << c.name;
}

TEST(XScreenSaverPrograms, UserFileIsReadWhenThere) {
    testsupport::TempDir dir;
    EXPECT_TRUE(xscreensaver::userProgramPaths(dir.path() / "missing").empty());
    EXPECT_TRUE(xscreensaver::userProgramPaths(std::nullopt).empty());
    std::ofstream(dir.path() / "settings") << "programs: /G.saver/zelto-saver --root\n";
    EXPECT_EQ(xscreensaver::userProgramPaths(dir.path() / "settings"), std::vector<fs::path>{"/G.saver/zelto-saver"});
}

} // namespace
