/*
 * Takes a spreadsheet through file choice, column mapping, checking and writing in one dialog,
 * leaving the field list, the preview and the storing to the ImportJob it owns. Opening a file or
 * switching its sheet ends in load_sheet, which hands the table to the job and rebuilds the
 * mapping rows. check copies the chosen fields back to the job and shows its preview, and confirm
 * has the job write it. A new sheet, a changed field or a changed choice for existing tags empties
 * the preview and disables the confirm button, so a write needs a check of the current settings
 * first.
 */
#include "ui/import/import_wizard.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "constants.h"
#include "domain/common.h"
#include "ui/common/dialogs.h"
#include "ui/common/widget_helpers.h"

namespace korvella {

namespace {

const QString kTitle = qt_text(APP_NAME);

// Runs a step; a refusal is a warning with its message, anything else a critical box.
bool step(QWidget* parent, const std::function<void()>& work) {
    // Handlers are tried in order, so refusals are picked out before the general handler. The
    // false result tells the caller to stop where it is.
    try {
        work();
        return true;
    } catch (const DomainError& e) {
        dialogs::warning(parent, kTitle, shown_text(qt_text(e.what())));
    } catch (const std::exception& e) {
        dialogs::critical(parent, kTitle, shown_text(qt_text(e.what())));
    }
    return false;
}

// Searches down the column for the first cell with content, so a column that starts with blanks
// still gets an example: blank, blank, "12" gives "12". Rows may be shorter than the header, hence
// the size test; a column without content gives an empty string.
QString sample_of(const SheetTable& t, std::size_t column) {
    for (const SheetRow& r : t.rows)
        if (column < r.cells.size() && !r.cells[column].is_blank()) return qt_text(r.cells[column].shown());
    return {};
}

}  // namespace

ImportWizard::ImportWizard(std::unique_ptr<ImportJob> job, const QString& title, QWidget* parent)
    : QDialog(parent), job_(std::move(job)) {
    setWindowTitle(title);
    resize(920, 680);
    auto* root = new QVBoxLayout(this);
    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("SectionTitle"));
    root->addWidget(heading);

    auto* file_row = new QHBoxLayout;
    file_ = new QLineEdit;
    file_->setReadOnly(true);
    file_->setPlaceholderText(QStringLiteral("Файл XLSX или CSV"));
    auto* browse = new QPushButton(QStringLiteral("Выбрать файл…"));
    sheet_label_ = new QLabel(QStringLiteral("Лист"));
    sheet_ = new QComboBox;
    sheet_->setMinimumWidth(160);
    file_row->addWidget(file_, 1);
    file_row->addWidget(browse);
    file_row->addWidget(sheet_label_);
    file_row->addWidget(sheet_);
    root->addLayout(file_row);
    sheet_label_->setVisible(false);
    sheet_->setVisible(false);

    root->addWidget(new QLabel(QStringLiteral("Столбцы файла и поля программы")));
    mapping_ = new QTableWidget(0, 3);
    mapping_->setHorizontalHeaderLabels(
        {QStringLiteral("Столбец файла"), QStringLiteral("Пример"), QStringLiteral("Поле программы")});
    mapping_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    mapping_->verticalHeader()->setVisible(false);
    mapping_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    root->addWidget(mapping_, 2);

    auto* options = new QHBoxLayout;
    existing_ = new QComboBox;
    existing_->addItem(QStringLiteral("Пропустить строку"));
    existing_->addItem(QStringLiteral("Обновить карточку"));
    auto* existing_label = new QLabel(QStringLiteral("Если бирка уже есть в стаде:"));
    options->addWidget(existing_label);
    options->addWidget(existing_);
    options->addStretch(1);
    check_ = new QPushButton(QStringLiteral("Проверить"));
    check_->setEnabled(false);
    options->addWidget(check_);
    root->addLayout(options);
    // Label and box are hidden together for a job that has no such choice; its set_update_existing
    // then does nothing by default.
    existing_label->setVisible(job_->offers_existing_choice());
    existing_->setVisible(job_->offers_existing_choice());

    summary_ = new QLabel;
    summary_->setWordWrap(true);
    root->addWidget(summary_);
    tabs_ = new QTabWidget;
    refused_ = plain_table({QStringLiteral("Строка"), QStringLiteral("Бирка"), QStringLiteral("Причина")});
    refused_->horizontalHeader()->setStretchLastSection(true);
    rows_ = plain_table({});
    tabs_->addTab(refused_, QStringLiteral("Отклонённые строки"));
    tabs_->addTab(rows_, QStringLiteral("Будет записано"));
    root->addWidget(tabs_, 3);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    confirm_ = new QPushButton(QStringLiteral("Загрузить"));
    confirm_->setObjectName(QStringLiteral("PrimaryButton"));
    confirm_->setEnabled(false);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"));
    buttons->addWidget(confirm_);
    buttons->addWidget(cancel);
    root->addLayout(buttons);

    connect(browse, &QPushButton::clicked, this, &ImportWizard::choose_file);
    // Reacts to the user's choice only: open_file and choose_sheet block this signal while they
    // change the box themselves.
    connect(sheet_, &QComboBox::currentTextChanged, this, [this](const QString& name) { choose_sheet(name); });
    // Index 1 is the second item added above, the one that updates the card. The preview was
    // computed under the former choice, so it is dropped.
    connect(existing_, &QComboBox::currentIndexChanged, this, [this](int index) {
        job_->set_update_existing(index == 1);
        clear_preview();
    });
    connect(check_, &QPushButton::clicked, this, &ImportWizard::check);
    connect(confirm_, &QPushButton::clicked, this, &ImportWizard::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

ImportWizard::~ImportWizard() = default;

void ImportWizard::choose_file() {
    const QString path = dialogs::file_name(
        {this, false, QStringLiteral("Выбор файла"), QString(), QStringLiteral("Таблицы (*.xlsx *.csv)")});
    if (!path.isEmpty()) open_file(path);
}

// Reads the sheet names before it touches any state, so a file that can't be read leaves the
// previous file, its mapping and its preview in place.
bool ImportWizard::open_file(const QString& path) {
    std::vector<std::string> names;
    if (!step(this, [&] { names = sheet_names(std::filesystem::path(path.toStdU16String())); })) return false;
    path_ = path;
    file_->setText(path);
    {
        // Clearing the box and adding the first name both change its current text. Unblocked, that
        // would run choose_sheet and load a sheet while the list is still being filled.
        const QSignalBlocker block(sheet_);
        sheet_->clear();
        for (const std::string& n : names) sheet_->addItem(qt_text(n));
    }
    sheet_label_->setVisible(names.size() > 1);
    sheet_->setVisible(names.size() > 1);
    return load_sheet();
}

// Serves both the signal, where the box already stands on the name, and direct callers, where it
// doesn't. In the second case the index is set with signals blocked, or the sheet would be loaded
// twice. An unknown name returns false without a message and changes nothing.
bool ImportWizard::choose_sheet(const QString& name) {
    const int index = sheet_->findText(name);
    if (index < 0) return false;
    if (sheet_->currentIndex() != index) {
        const QSignalBlocker block(sheet_);
        sheet_->setCurrentIndex(index);
    }
    return load_sheet();
}

// Everything that belongs to the former sheet is reset before the read. If the read fails, the
// dialog is left with no mapping rows and check disabled, and never with the columns of one sheet
// above the data of another.
bool ImportWizard::load_sheet() {
    loaded_ = false;
    clear_preview();
    mapping_->setRowCount(0);
    check_->setEnabled(false);
    const std::filesystem::path file(path_.toStdU16String());
    std::optional<std::string> sheet;
    // A sheet is named only when there is a choice; otherwise the reader gets no name and decides
    // itself.
    if (sheet_->count() > 1) sheet = sheet_->currentText().toStdString();
    if (!step(this, [&] { job_->load(read_sheet(file, sheet)); })) return false;
    loaded_ = true;
    fill_mapping();
    check_->setEnabled(true);
    return true;
}

// Builds one table row per column of the file, so the row number is the column index that check
// and set_field rely on.
void ImportWizard::fill_mapping() {
    const ColumnMapping& mapping = job_->mapping();
    const auto& fields = job_->fields();
    mapping_->setRowCount(static_cast<int>(mapping.size()));
    for (std::size_t c = 0; c < mapping.size(); ++c) {
        const int row = static_cast<int>(c);
        const std::string& header = job_->table().headers[c];
        // A column without a header is shown by its position counted from 1: index 2 is labelled
        // with the number 3.
        mapping_->setItem(row, 0, new QTableWidgetItem(header.empty() ? shown_text(QStringLiteral("Столбец")) +
                                                                            QStringLiteral(" %1").arg(row + 1)
                                                                      : qt_text(header)));
        mapping_->setItem(row, 1, new QTableWidgetItem(sample_of(job_->table(), c)));
        auto* combo = new QComboBox;
        // The entry for "not loaded" takes position 0 and carries -1, so field f sits at position
        // f + 1 and carries f. A column recognised as field 2 therefore selects position 3.
        combo->addItem(shown_text(QStringLiteral("— не загружать —")), -1);
        for (std::size_t f = 0; f < fields.size(); ++f)
            combo->addItem(shown_text(qt_text(fields[f].label)), static_cast<int>(f));
        combo->setCurrentIndex(mapping[c] ? static_cast<int>(*mapping[c]) + 1 : 0);
        // Connected after the initial choice is set, so filling the table doesn't itself count as
        // a change by the user.
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { clear_preview(); });
        // The table takes ownership of the box and deletes it when load_sheet drops the rows.
        mapping_->setCellWidget(row, 2, combo);
    }
}

// Finds the entry by the field number it carries, so -1 selects "not loaded". The change goes
// through the box's signal and clears the preview as a user's choice would. A column outside the
// table has no box and is ignored.
void ImportWizard::set_field(int column, int field) {
    auto* combo = qobject_cast<QComboBox*>(mapping_->cellWidget(column, 2));
    if (combo) combo->setCurrentIndex(combo->findData(field));
}

// The enabled state of the confirm button is the dialog's only record that a preview is valid, so
// it goes off together with the shown results.
void ImportWizard::clear_preview() {
    summary_->clear();
    refused_->setRowCount(0);
    rows_->setRowCount(0);
    confirm_->setEnabled(false);
}

bool ImportWizard::check() {
    if (!loaded_) return false;
    clear_preview();
    // Entries start out unset, and a column whose box carries -1 stays that way; the others
    // receive their field index.
    ColumnMapping mapping(static_cast<std::size_t>(mapping_->rowCount()));
    for (int r = 0; r < mapping_->rowCount(); ++r) {
        const int f = qobject_cast<QComboBox*>(mapping_->cellWidget(r, 2))->currentData().toInt();
        if (f >= 0) mapping[static_cast<std::size_t>(r)] = static_cast<std::size_t>(f);
    }
    ImportSummary s;
    // Both calls share one step, because a mapping the job refuses must not be previewed. On
    // failure the dialog keeps the cleared preview and the disabled button from above.
    if (!step(this, [&] {
            job_->set_mapping(mapping);
            s = job_->preview();
        }))
        return false;
    show_summary(s);
    // With nothing to add or update, for example 0 added, 0 updated and 5 skipped, there is
    // nothing to confirm.
    confirm_->setEnabled(s.added + s.updated > 0);
    return true;
}

void ImportWizard::show_summary(const ImportSummary& s) {
    summary_->setText(shown_text(QStringLiteral("Будет добавлено")) + QStringLiteral(": %1; ").arg(s.added) +
                      shown_text(QStringLiteral("будет обновлено")) + QStringLiteral(": %1; ").arg(s.updated) +
                      shown_text(QStringLiteral("пропущено")) + QStringLiteral(": %1; ").arg(s.skipped) +
                      shown_text(QStringLiteral("отклонено")) + QStringLiteral(": %1").arg(s.refused.size()));
    std::vector<QStringList> refused;
    for (const ImportRefusal& r : s.refused)
        refused.push_back({QString::number(r.line), qt_text(r.tag), shown_text(qt_text(r.message))});
    fill_plain_table(refused_, refused);
    // The columns come from the job and can differ between previews, so count and headers are set
    // before the rows.
    rows_->setColumnCount(static_cast<int>(s.row_headers.size()));
    rows_->setHorizontalHeaderLabels(s.row_headers);
    fill_plain_table(rows_, s.rows);
    // Refused rows come to the front when there are any, so that they are noticed before
    // confirming.
    tabs_->setCurrentWidget(s.refused.empty() ? rows_ : refused_);
}

bool ImportWizard::confirm() {
    // Callers can reach this method without the button, so the state left by check is tested here
    // too.
    if (!confirm_->isEnabled()) return false;
    if (!step(this, [&] { written_ = job_->write(); })) {
        // A failed write invalidates the preview; the user has to check again before another
        // attempt.
        clear_preview();
        return false;
    }
    dialogs::information(this, kTitle,
                         shown_text(QStringLiteral("Загружено записей")) + QStringLiteral(": %1").arg(written_));
    accept();
    return true;
}

}  // namespace korvella
