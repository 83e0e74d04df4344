#include "support/page_fixture.h"

#include <gtest/gtest.h>

#include "core/i18n.h"
#include "ui/common/runtime_translate.h"

namespace korvella::testing {

QStringList row_texts(const QTableWidget* table, int row) {
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c)
        texts << (table->item(row, c) ? table->item(row, c)->text() : QStringLiteral("<none>"));
    return texts;
}

QStringList column_texts(const QTableWidget* table, int column) {
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r)
        texts << (table->item(r, column) ? table->item(r, column)->text() : QStringLiteral("<none>"));
    return texts;
}

QStringList combo_items(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
}

void choose_animal(QComboBox* box, std::int64_t animal_id) {
    const int index = box->findData(QVariant::fromValue<qlonglong>(animal_id));
    ASSERT_GE(index, 0) << "animal " << animal_id << " not offered";
    box->setCurrentIndex(index);
}

void choose_text(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    box->setCurrentIndex(index);
}

void use_russian_interface(bool on) { set_runtime_language(on ? "ru" : std::string(DEFAULT_LANGUAGE)); }

}  // namespace korvella::testing
