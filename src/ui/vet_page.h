#pragma once

#include "data/database.h"
#include "ui/data_page.h"

namespace korvella {

// Placeholder until the page's content lands: title only.
class VetPage : public DataPage {
    Q_OBJECT
  public:
    explicit VetPage(Database& db, QWidget* parent = nullptr);
    void refresh() override;

  private:
    Database& db_;
};

}  // namespace korvella
