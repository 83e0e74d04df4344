#pragma once

#include <QComboBox>
#include <QObject>
#include <QStringList>
#include <QTableWidget>
#include <cstdint>
#include <memory>

#include "support/dialog_answers.h"
#include "support/herd_fixture.h"

namespace korvella::testing {

// The texts of a table row, as its model shows them; "<none>" for a cell without item.
QStringList row_texts(const QTableView* table, int row);
QStringList column_texts(const QTableView* table, int column);
QStringList combo_items(const QComboBox* box);
// Selects the item whose data is the animal id; fails the test when it is not offered.
void choose_animal(QComboBox* box, std::int64_t animal_id);
void choose_text(QComboBox* box, const QString& text);

// A data page on a fresh farm, built on first use, with the interface in Russian and every dialog
// answered by `script`. Counts the page's data_changed signals.
template <class Page>
class PageTest : public HerdTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    Page& page() {
        if (!page_) {
            page_ = std::make_unique<Page>(db());
            page_->refresh();  // as the window does when it first shows the page
            QObject::connect(page_.get(), &Page::data_changed, [this] { ++changes_; });
        }
        return *page_;
    }
    // How often the page told that it saved something.
    int changes() const { return changes_; }
    // The message boxes shown so far, each as "title: text".
    QStringList boxes() const;

    DialogAnswers script;

  private:
    std::unique_ptr<Page> page_;
    int changes_ = 0;
};

void use_russian_interface(bool on);

template <class Page>
void PageTest<Page>::SetUp() {
    HerdTest::SetUp();
    use_russian_interface(true);
}

template <class Page>
void PageTest<Page>::TearDown() {
    page_.reset();
    use_russian_interface(false);
    HerdTest::TearDown();
}

template <class Page>
QStringList PageTest<Page>::boxes() const {
    return script.box_texts();
}

}  // namespace korvella::testing
