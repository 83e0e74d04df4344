/*
 * Keeps the register of animals: checks card data, stores the card with its photo, changes status
 * columns and writes history entries. Adding or updating a card runs the field checks first, then
 * places the photo file, then issues the SQL, so a card those checks refuse copies nothing. A
 * guard object spans these steps and deletes the new file when a later one throws, since a
 * database rollback cannot undo a file copy. Overloads without a Connection open their own and
 * share the work with those that take one.
 */
#include "domain/animals.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "constants.h"
#include "core/folders.h"
#include "core/logging_setup.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/uuid.h"

namespace korvella {
namespace fs = std::filesystem;

namespace {

// A photo copied for this change; removed again unless the change commits.
class PhotoCopy {
  public:
    // Starts with an empty path, which means nothing to delete. It stays so when no photo is
    // chosen or the file already lies in the photos folder.
    PhotoCopy() = default;
    // Two guards holding the same path would let one delete a file the other was told to keep.
    PhotoCopy(const PhotoCopy&) = delete;
    PhotoCopy& operator=(const PhotoCopy&) = delete;
    // Runs on normal exit and during unwinding alike. The error_code form of remove is used
    // because an exception leaving a destructor ends the program; a file that cannot be deleted is
    // left behind.
    ~PhotoCopy() {
        if (fresh_.empty()) return;
        std::error_code ec;
        fs::remove(fresh_, ec);
    }
    void made(const fs::path& copy) { fresh_ = copy; }
    // Clearing the path disarms the destructor, so callers do it only after their last step that
    // can throw.
    void keep() { fresh_.clear(); }

  private:
    fs::path fresh_;
};

void check_category_and_sex(const AnimalInput& input) {
    if (!is_one_of(ANIMAL_TYPES, input.animal_type)) throw DomainError("Неизвестная категория животного");
    if (!is_one_of(SEXES, input.sex)) throw DomainError("Неизвестный пол");
    // Categories outside these three and "bull" may have any sex listed in SEXES, as a calf must.
    const bool female_only =
        input.animal_type == "cow" || input.animal_type == "heifer" || input.animal_type == "pregnant_heifer";
    if (female_only && input.sex != "female")
        throw DomainError("Корова, тёлка и нетель должны иметь женский пол");
    if (input.animal_type == "bull" && input.sex != "male") throw DomainError("Бык должен иметь мужской пол");
}

// An unset date ends up as NULL in the row through value_or_null, not as empty text.
struct CardDates {
    std::optional<std::string> birth_date;
    std::optional<std::string> arrival_date;
};

// Checks the two card dates and returns them in the stored form YYYY-MM-DD, so that every later
// comparison of stored dates (text order, SQLite date functions) holds.
CardDates check_dates(const AnimalInput& input) {
    // Dates are compared as QDate because the input may be unpadded: as text, "2024-10-1" would
    // sort before "2024-6-1".
    const QDate today = parse_date(today_iso());
    std::optional<QDate> birth;
    std::optional<QDate> arrival;
    // A missing date skips its checks, but a present one must parse. An empty string inside the
    // optional makes parse_date throw std::invalid_argument, which is not a DomainError.
    if (input.birth_date) {
        birth = parse_date(*input.birth_date);
        if (*birth > today) throw DomainError("Дата рождения не может быть в будущем");
    }
    if (input.arrival_date) {
        arrival = parse_date(*input.arrival_date);
        if (*arrival > today) throw DomainError("Дата поступления не может быть в будущем");
    }
    // Equal dates pass: a calf recorded at calving has the same day in both columns.
    if (birth && arrival && *arrival < *birth)
        throw DomainError("Дата поступления не может быть раньше даты рождения");
    CardDates out;
    if (birth) out.birth_date = iso_date(*birth);
    if (arrival) out.arrival_date = iso_date(*arrival);
    return out;
}

// Resolves links and relative parts on both sides, so "photos/../photos/a.jpg" counts as lying in
// "photos". Only the immediate parent is compared, so a file in a subfolder gives false. A path
// that cannot be resolved gives false too, which leads store_photo to make a copy.
bool lies_directly_in(const fs::path& file, const fs::path& folder) {
    std::error_code ec;
    const fs::path resolved_file = fs::canonical(fs::absolute(file, ec), ec);
    if (ec) return false;
    const fs::path resolved_folder = fs::canonical(folder, ec);
    if (ec) return false;
    return resolved_file.parent_path() == resolved_folder;
}

// Best effort: the photo is already copied, so a time that cannot be read or set does not fail the
// change.
void copy_file_times(const fs::path& from, const fs::path& to) {
    const QFileInfo info(QString::fromStdString(from.string()));
    QFile target(QString::fromStdString(to.string()));
    // Qt sets file times only on an open file, hence the open although no content is written.
    if (target.open(QIODevice::ReadWrite)) target.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
    std::error_code ec;
    const auto modified = fs::last_write_time(from, ec);
    if (!ec) fs::last_write_time(to, modified, ec);
}

// The stored photo path for a chosen file: empty for none, the file itself when it already lies in
// the photos folder, otherwise a fresh copy there.
std::string store_photo(const std::string& chosen, PhotoCopy& copy) {
    const std::string path = trimmed(chosen);
    if (path.empty()) return {};
    const fs::path source(path);
    std::error_code ec;
    // With the error_code form, a path that cannot be examined ends in the same message as a
    // missing file instead of a filesystem exception.
    if (!fs::is_regular_file(source, ec)) throw DomainError("Файл фотографии не найден");
    // Lowered so that "Cow.JPG" passes as ".jpg"; a name without an extension is refused.
    const std::string extension = lower_ascii(source.extension().string());
    if (extension != ".jpg" && extension != ".jpeg" && extension != ".png" && extension != ".webp" &&
        extension != ".bmp")
        throw DomainError("Фотография должна быть JPG, PNG, WEBP или BMP");
    const fs::path folder = photos_dir();
    // Must come before lies_directly_in, because fs::canonical fails on a folder that does not
    // exist.
    ensure_folder(folder);
    // The guard stays empty here, so a failing change does not delete a photo that was there
    // before.
    if (lies_directly_in(source, folder)) return path;

    // A random name keeps two chosen files both called "cow.jpg" apart.
    std::string name = new_uuid4();
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    // Absolute, so that the stored path does not depend on the working directory of a later run.
    const fs::path target = fs::absolute(folder / (name + extension));
    // With copy_options::none an existing target is an error and is not overwritten.
    fs::copy_file(source, target, fs::copy_options::none, ec);
    if (ec) {
        log_warning("Cannot copy the photo to " + utf8_path(target) + ": " + ec.message());
        // The guard does not know the target yet, so a half-written file has to be removed here.
        std::error_code ignored;
        fs::remove(target, ignored);
        // Not a DomainError, since no herd rule was broken; the system's reason goes to the log
        // only.
        throw std::runtime_error(PHOTO_COPY_FAILED);
    }
    // Handed over before the times are copied, so an exception in that step still removes the
    // file.
    copy.made(target);
    copy_file_times(source, target);
    return target.string();
}

// Writes the row and its history entry on the caller's connection. Any new photo stays under the
// guard until the caller calls keep.
std::int64_t insert_animal(const AnimalService& service, Connection& c, const AnimalInput& input,
                           PhotoCopy& copy) {
    // Stored trimmed, which matches by_tag, where the searched tag is trimmed as well.
    const std::string tag = trimmed(input.tag);
    if (tag.empty()) throw DomainError("Номер бирки обязателен");
    check_tag_characters(tag);
    check_category_and_sex(input);
    const CardDates dates = check_dates(input);
    // Comes after the field checks. What can still fail later, such as a duplicate tag, is covered
    // by the guard.
    const std::string photo = store_photo(input.photo_path, copy);
    // One timestamp for both columns, so a new card has equal created_at and updated_at.
    const std::string now = Database::now();
    std::int64_t id = 0;
    try {
        // The starting milk status follows from the category: "milking" for a cow, empty text
        // otherwise.
        id = c.execute(
            "INSERT INTO animals(tag, animal_type, sex, birth_date, breed, herd_no, group_name, mother_tag, "
            "father_tag, note, arrival_date, source, milk_status, repro_status, photo_path, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'open', ?, ?, ?)",
            {tag, input.animal_type, input.sex, value_or_null(dates.birth_date), trimmed(input.breed),
             trimmed(input.herd_no), trimmed(input.group_name), trimmed(input.mother_tag),
             trimmed(input.father_tag), trimmed(input.note), value_or_null(dates.arrival_date),
             trimmed(input.source), std::string(input.animal_type == "cow" ? "milking" : ""), photo, now,
             now});
    } catch (const DatabaseError& e) {
        // Uniqueness is left to the database, so no other writer can slip in between a query and
        // the insert. Only a violation naming animals.tag gets the friendly message; other errors
        // pass on unchanged.
        if (e.is_unique_violation() &&
            std::string_view(e.what()).find("animals.tag") != std::string_view::npos)
            throw DomainError("Животное с такой биркой уже существует");
        throw;
    }
    service.history(c, id, "animal_created", today_iso(), {{"animal_type", input.animal_type}, {"tag", tag}});
    return id;
}

}  // namespace

void check_tag_characters(const std::string& tag) {
    // Decoded to whole code points because a byte test would misfire: Cyrillic "А" is D0 90 in
    // UTF-8, and 90 lies within the refused range 7F to 9F.
    const QList<uint> characters = QString::fromStdString(tag).toUcs4();
    // An empty tag passes, so callers test for that themselves.
    const bool hidden = std::any_of(characters.begin(), characters.end(), [](uint c) {
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        const bool bidi = c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                          (c >= 0x2066 && c <= 0x2069);
        return control || bidi;
    });
    if (hidden) throw DomainError(TAG_CHARACTER_INVALID);
}

std::int64_t AnimalService::add(const AnimalInput& input) const {
    // Declared outside the transaction so that it outlives it: if the commit throws, keep is not
    // reached and the file is deleted.
    PhotoCopy copy;
    const std::int64_t id =
        db_.transaction([&](Connection& c) { return insert_animal(*this, c, input, copy); });
    copy.keep();
    return id;
}

std::int64_t AnimalService::add(Connection& c, const AnimalInput& input) const {
    PhotoCopy copy;
    const std::int64_t id = insert_animal(*this, c, input, copy);
    copy.keep();
    return id;
}

void AnimalService::update(std::int64_t animal_id, const AnimalInput& input) const {
    db_.transaction([&](Connection& c) { update(c, animal_id, input); });
}

// The tag in the input is not read here; the card keeps the one it has.
void AnimalService::update(Connection& c, std::int64_t animal_id, const AnimalInput& input) const {
    PhotoCopy copy;
    // Read before the UPDATE, because this row also supplies the old values for the history entry.
    const Row stored = active(c, animal_id, "Карточку архивного животного нельзя изменять");
    check_category_and_sex(input);
    const CardDates dates = check_dates(input);
    // An unchanged path is taken over without looking at the disk, so a card whose photo file has
    // gone can still be edited.
    const std::string photo = input.photo_path != stored.text("photo_path")
                                  ? store_photo(input.photo_path, copy)
                                  : stored.text("photo_path");

    // Mirrors the columns of the UPDATE below, with the same trimming and date form. A column
    // added to only one of the two would be missing from the history or be logged without being
    // written.
    const std::pair<const char*, nlohmann::json> card[] = {
        {"animal_type", input.animal_type},
        {"sex", input.sex},
        {"birth_date", value_to_json(value_or_null(dates.birth_date))},
        {"breed", trimmed(input.breed)},
        {"herd_no", trimmed(input.herd_no)},
        {"group_name", trimmed(input.group_name)},
        {"mother_tag", trimmed(input.mother_tag)},
        {"father_tag", trimmed(input.father_tag)},
        {"note", trimmed(input.note)},
        {"arrival_date", value_to_json(value_or_null(dates.arrival_date))},
        {"source", trimmed(input.source)},
        {"photo_path", photo},
    };
    c.execute(
        "UPDATE animals SET animal_type = ?, sex = ?, birth_date = ?, breed = ?, herd_no = ?, group_name "
        "= ?, "
        "mother_tag = ?, father_tag = ?, note = ?, arrival_date = ?, source = ?, photo_path = ?, "
        "updated_at = ? WHERE id = ?",
        {input.animal_type, input.sex, value_or_null(dates.birth_date), trimmed(input.breed),
         trimmed(input.herd_no), trimmed(input.group_name), trimmed(input.mother_tag),
         trimmed(input.father_tag), trimmed(input.note), value_or_null(dates.arrival_date),
         trimmed(input.source), photo, Database::now(), animal_id});

    nlohmann::json changes = nlohmann::json::object();
    for (const auto& [column, after] : card) {
        // A breed changed from "A" to "B" is logged as {"breed": {"after": "B", "before": "A"}};
        // equal values are left out.
        const nlohmann::json before = value_to_json(stored[column]);
        if (before != after) changes[column] = {{"after", after}, {"before", before}};
    }
    // Written even when nothing differs, then with an empty changes object.
    history(c, animal_id, "animal_updated", today_iso(), {{"changes", changes}});
    copy.keep();
}

Row AnimalService::get(std::int64_t animal_id) const {
    Connection c = db_.connect();
    return get(c, animal_id);
}

Row AnimalService::get(Connection& c, std::int64_t animal_id) const {
    auto row = c.fetchone("SELECT * FROM animals WHERE id = ?", {animal_id});
    if (!row) throw DomainError("Животное не найдено");
    return *row;
}

// The caller supplies the message so that each operation refuses in its own words. An unknown id
// already fails in get.
Row AnimalService::active(Connection& c, std::int64_t animal_id, const char* archived_message) const {
    Row animal = get(c, animal_id);
    if (animal.integer("is_disposed") != 0) throw DomainError(archived_message);
    return animal;
}

void AnimalService::update_status(std::int64_t animal_id, const StatusUpdate& update) const {
    db_.transaction([&](Connection& c) { update_status(c, animal_id, update); });
}

// Checks neither that the animal exists nor that it is active, so callers do that first, as the
// reproduction service does through active_female.
void AnimalService::update_status(Connection& c, std::int64_t animal_id, const StatusUpdate& update) const {
    std::string sets;
    Params params;
    // Adds column and value together, so the order of placeholders and parameters cannot drift
    // apart. Each fragment ends in a comma because updated_at always follows.
    auto add = [&](const char* column, Value v) {
        sets += std::string(column) + " = ?, ";
        params.push_back(std::move(v));
    };
    if (update.animal_type) add("animal_type", *update.animal_type);
    if (update.milk_status) add("milk_status", *update.milk_status);
    if (update.repro_status) add("repro_status", *update.repro_status);
    // Stored as 1 or 0, since Value has no boolean alternative.
    if (update.problematic) add("problematic", std::int64_t{*update.problematic ? 1 : 0});
    if (update.group_name) add("group_name", *update.group_name);
    if (update.last_calving_date) add("last_calving_date", *update.last_calving_date);
    // Without this, an empty update would still move updated_at.
    if (params.empty()) return;
    // Built in place: GCC 12 warns (wrongly) about moving a temporary variant at -O2.
    params.emplace_back(Database::now());
    params.emplace_back(animal_id);
    // Column names come from the fixed list above; every value is bound.
    c.execute("UPDATE animals SET " + sets + "updated_at = ? WHERE id = ?", params);
}

void AnimalService::history(std::int64_t animal_id, const std::string& event_type,
                            const std::string& event_date, const nlohmann::json& details) const {
    db_.transaction([&](Connection& c) { history(c, animal_id, event_type, event_date, details); });
}

// event_date is the day the event belongs to and created_at the moment of writing, so they differ
// for an event entered later.
void AnimalService::history(Connection& c, std::int64_t animal_id, const std::string& event_type,
                            const std::string& event_date, const nlohmann::json& details) const {
    c.execute(
        "INSERT INTO animal_history(animal_id, event_type, event_date, details_json, created_at) "
        "VALUES (?, ?, ?, ?, ?)",
        {animal_id, event_type, event_date, Database::json(details), Database::now()});
}

std::optional<Row> AnimalService::by_tag(const std::string& tag) const {
    return db_.fetchone("SELECT * FROM animals WHERE tag = ?", {trimmed(tag)});
}

std::vector<Row> AnimalService::list(const AnimalFilter& filter) const {
    // The always-true condition lets each filter start with AND, whichever of them are set.
    std::string sql = "SELECT * FROM animals WHERE 1 = 1";
    Params params;
    if (filter.active_only) sql += " AND is_disposed = 0";
    if (!filter.animal_type.empty()) {
        sql += " AND animal_type = ?";
        params.push_back(filter.animal_type);
    }
    if (!filter.herd_no.empty()) {
        sql += " AND herd_no = ?";
        params.push_back(filter.herd_no);
    }
    // BINARY collation: byte order of UTF-8, so "10" sorts before "9".
    return db_.fetchall(sql + " ORDER BY tag", params);
}

}  // namespace korvella
