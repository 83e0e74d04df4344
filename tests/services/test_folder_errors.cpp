// Every place that makes a folder for what it writes (backups, the safety copy of a restore,
// reports, photos) reports a folder it cannot make in Russian and leaves the farm's data alone.
#include <gtest/gtest.h>

#include <functional>

#include "core/config.h"
#include "core/folders.h"
#include "core/paths.h"
#include "domain/animals.h"
#include "services/reporting.h"
#include "services/services_backup.h"
#include "support/gui_application.h"
#include "support/herd_fixture.h"

namespace korvella {
namespace {

namespace fs = std::filesystem;

const std::string kPassword = "correct horse battery";

class FolderErrorTest : public testing::HerdTest {
  protected:
    void SetUp() override {
        HerdTest::SetUp();
        testing::ensure_gui_application();  // the report's font
        FarmConfig config;
        config.language = "ru";
        config.farm_name = "Ферма";
        save_config(config);
        add_animal("A-1");
    }
    // Puts a file where the folder should be.
    static void block(const fs::path& folder) {
        fs::remove_all(folder);
        testing::write_text(folder, "not a folder");
    }
    std::int64_t animals() { return db().fetchone("SELECT COUNT(*) AS n FROM animals")->integer("n"); }
};

TEST_F(FolderErrorTest, AFolderThatCannotBeMadeIsReportedInRussianAndNothingChanges) {
    struct Case {
        const char* what;
        fs::path blocked;
        fs::path folder;  // the folder named in the message
        std::function<void()> run;
    };
    const fs::path photo = root() / "cow.png";
    testing::write_text(photo, "png");
    const fs::path backup = root() / "copy.k305backup";
    create_backup(backup, kPassword);
    const std::vector<Case> cases = {
        {"backup", root() / "elsewhere", root() / "elsewhere" / "inner",
         [&] { create_backup(root() / "elsewhere" / "inner" / "b.k305backup", kPassword); }},
        {"safety copy of a restore", backups_dir(), backups_dir(), [&] { restore_backup(backup, kPassword); }},
        {"report", reports_dir(), reports_dir(),
         [&] { ReportService(db(), FarmConfig{}).generate("milk", "2024-01-01", "2024-06-15", ""); }},
        {"photo", photos_dir(), photos_dir(),
         [&] {
             AnimalInput input;
             input.tag = "A-2";
             input.animal_type = "cow";
             input.sex = "female";
             input.photo_path = photo.string();
             AnimalService(db()).add(input);
         }},
    };
    for (const Case& c : cases) {
        block(c.blocked);
        try {
            c.run();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), std::string(FOLDER_CREATE_FAILED) + ": " + c.folder.string())
                << c.what;
        }
        EXPECT_EQ(testing::read_text(c.blocked), "not a folder") << c.what;
        EXPECT_EQ(animals(), 1) << c.what;
        fs::remove(c.blocked);
    }
}

}  // namespace
}  // namespace korvella
