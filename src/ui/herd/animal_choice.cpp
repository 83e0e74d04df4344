#include "ui/herd/animal_choice.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <string>

#include "data/cursor.h"
#include "ui/common/animal_ui.h"
#include "ui/common/runtime_translate.h"
#include "ui/common/widget_helpers.h"

namespace korvella {

void fill_active_animals(QComboBox* box, const Database& db,
                         std::optional<std::string_view> missing_type_label) {
    const std::optional<std::int64_t> before = chosen_animal(box);
    const QSignalBlocker blocker(box);
    // One model built off the box and set at once: adding thousands of items one by one to a
    // shown box costs a relayout each.
    auto* model = new QStandardItemModel(box);
    Connection c = db.connect();
    Cursor rows(c, "SELECT id, tag, animal_type FROM animals WHERE is_disposed = 0 ORDER BY tag, id");
    int selected = 0;
    // The list may be filled after its window was translated: its words are put into the interface
    // language here, and the tag stays as written.
    ShownTexts shown;
    while (rows.next()) {
        const std::string_view type = rows.text(2);
        const std::string* label = ANIMAL_TYPE_LABELS.find(type);
        const std::string_view russian = label ? std::string_view(*label) : missing_type_label.value_or(type);
        auto* item = new QStandardItem(QStringLiteral("№ ") + qt_text(rows.text(1)) + QStringLiteral(" — ") +
                                       qt_text(shown(std::string(russian))));
        mark_final(item);
        const std::int64_t id = rows.integer(0);
        item->setData(QVariant::fromValue<qlonglong>(id), Qt::UserRole);
        if (before == id) selected = model->rowCount();
        model->appendRow(item);
    }
    box->setModel(model);  // deletes the previous model, which the box owns
    box->setCurrentIndex(model->rowCount() > 0 ? selected : -1);
}

std::optional<std::int64_t> chosen_animal(const QComboBox* box) {
    if (box->currentIndex() < 0) return std::nullopt;
    return box->currentData(Qt::UserRole).toLongLong();
}

}  // namespace korvella
