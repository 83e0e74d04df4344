/*
 * Reads tables and combo boxes as texts that a test can compare in one go, and picks combo entries
 * by animal id or by label. Table cells are read through the model, so the helpers work for any
 * QTableView.
 */
#include "support/page_fixture.h"

#include <gtest/gtest.h>

#include "core/i18n.h"
#include "ui/common/runtime_translate.h"

namespace korvella::testing {

namespace {

QString cell_text(const QTableView* table, int row, int column) {
    // Keeps a cell without data apart from one that holds an empty text, which a plain toString()
    // would merge.
    const QVariant shown = table->model()->index(row, column).data();
    return shown.isValid() ? shown.toString() : QStringLiteral("<none>");
}

}  // namespace

QStringList row_texts(const QTableView* table, int row) {
    QStringList texts;
    for (int c = 0; c < table->model()->columnCount(); ++c) texts << cell_text(table, row, c);
    return texts;
}

QStringList column_texts(const QTableView* table, int column) {
    QStringList texts;
    for (int r = 0; r < table->model()->rowCount(); ++r) texts << cell_text(table, r, column);
    return texts;
}

QStringList combo_items(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
}

void choose_animal(QComboBox* box, std::int64_t animal_id) {
    const int index = box->findData(QVariant::fromValue<qlonglong>(animal_id));
    // A failed assertion leaves only this helper, before the selection changes; the calling test
    // runs on unless it checks for the failure.
    ASSERT_GE(index, 0) << "animal " << animal_id << " not offered";
    box->setCurrentIndex(index);
}

void choose_text(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
}

// Turning it off sets the default language, not the one that was in use before.
void use_russian_interface(bool on) { set_runtime_language(on ? "ru" : std::string(DEFAULT_LANGUAGE)); }

}  // namespace korvella::testing
