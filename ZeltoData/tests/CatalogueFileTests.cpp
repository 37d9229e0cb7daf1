#include "ZeltoData/CatalogueFile.hpp"

#include "DataFixture.hpp"

#include "Log/Log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>

using namespace zelto;
using namespace testsupport;
namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// A file that is no usable catalogue is moved aside with its log, under a
// name that says why and when, and a new empty catalogue takes its place;
// a usable one is opened as it is.
TEST(CatalogueFile, UnusableFilesAreMovedAsideForANewCatalogue) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> prepare;
        const char* movedAs;  // none: the file is kept in place
        const char* logged;
    } cases[] = {
        {"a healthy catalogue",
         [](const fs::path& file) { SatelliteDatabase(file).insertOrUpdate({SatelliteRecord(elements("A", 1), "active", Date{})}); },
         nullptr, nullptr},
        {"a file that is no database",
         [](const fs::path& file) {
             std::ofstream(file, std::ios::binary) << std::string(8192, 'x');
             std::ofstream(file.string() + "-wal", std::ios::binary) << "its log";
         },
         "damaged", "is damaged (file is not a database)"},
        {"a satellites table of another layout",
         [](const fs::path& file) {
             platform::store::DatabaseQueue(file).write([](platform::store::Connection& c) {
                 c.execute("CREATE TABLE satellites (id INTEGER PRIMARY KEY, tle TEXT)");
             });
         },
         "foreign", "is of another layout (table \"satellites\" lacks noradID, name, line1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto file = dir.path() / "satellites.sqlite";
        c.prepare(file);
        const std::string original = readText(file);
        const std::string originalLog = readText(file.string() + "-wal");
        platform::log::Capture capture;
        const auto db = openCatalogueFile(file);
        const auto lines = capture.withPrefix("ZeltoDataManager: catalogue ");
        if (!c.movedAs) {
            EXPECT_EQ(db->count(), 1);
            EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
            continue;
        }
        EXPECT_EQ(db->count(), 0);
        db->insertOrUpdate({SatelliteRecord(elements("A", 1), "active", Date{})});  // the new one works
        std::vector<fs::path> moved;
        const std::regex name(std::string("satellites\\.sqlite\\.") + c.movedAs + "-[0-9]{8}T[0-9]{6}Z");
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (std::regex_match(entry.path().filename().string(), name)) moved.push_back(entry.path());
        ASSERT_EQ(moved.size(), 1u);
        EXPECT_EQ(readText(moved[0]), original);
        EXPECT_EQ(readText(moved[0].string() + "-wal"), originalLog);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("ZeltoDataManager: catalogue " + file.string() + " " + c.logged, 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("moved it to " + moved[0].string() + " and started a new one"), std::string::npos)
            << lines[0];
    }
}

// A catalogue that cannot be made at all (its folder leads into /proc) is
// not a file to move: its error goes to the caller and nothing is moved.
TEST(CatalogueFile, UnreachableCatalogueFailsWithoutMovingAnything) {
    TempDir dir;
    fs::create_directory_symlink("/proc", dir.path() / "folder");
    EXPECT_THROW(openCatalogueFile(dir.path() / "folder" / "satellites.sqlite"), platform::store::StoreError);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}
