/*
 * Translates the texts of a widget tree in place from Russian, either on request or by an
 * application-wide event filter that acts when a window is shown. The language lives in a property
 * of the application object, which the filter, `runtime_language` and `ShownTexts` all read. Marks
 * kept as widget properties or item data exempt texts from translation. Since the Russian
 * originals are overwritten and not kept, changing the language does not by itself retranslate
 * windows already on screen.
 */
#include "ui/common/runtime_translate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStandardItem>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVariant>

#include "core/phrase_table.h"

namespace korvella {
namespace {

const char* const kLanguageProperty = "korvella_language";
const char* const kFilterName = "KorvellaTranslationFilter";
const char* const kFinalProperty = "korvella_final_text";
const char* const kContextProperty = "korvella_text_context";

// Sets a text only when the translation changes it: setting a label's text, even to the same
// empty text, would drop the picture it shows.
template <typename Setter>
void translate_into(const QString& text, const std::string& language, Setter&& set,
                    const std::string& context = {}) {
    if (text.isEmpty()) return;
    const std::string source = text.toStdString();
    const std::string translated = translate_text(language, source, context);
    if (translated != source) set(QString::fromStdString(translated));
}

bool is_final(const QTableWidgetItem* item) { return item->data(FINAL_TEXT_ROLE).toBool(); }

// Handles the widget's own texts only; `translate_widget` supplies the children one by one. The
// casts also accept subclasses, so check boxes and push buttons both take the button branch, and
// the first match ends the search. The context is used for labels alone.
void translate_one(QWidget* widget, const std::string& language) {
    if (korvella::is_final(widget)) return;
    const std::string context = widget->property(kContextProperty).toString().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        translate_into(
            label->text(), language, [label](const QString& t) { label->setText(t); }, context);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        translate_into(button->text(), language, [button](const QString& t) { button->setText(t); });
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        translate_into(group->title(), language, [group](const QString& t) { group->setTitle(t); });
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // The mark is kept per entry, so one box can mix the program's words with farm data.
        for (int i = 0; i < combo->count(); ++i)
            if (!combo->itemData(i, FINAL_TEXT_ROLE).toBool())
                translate_into(combo->itemText(i), language,
                               [combo, i](const QString& t) { combo->setItemText(i, t); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && !edit->placeholderText().isEmpty()) {
        translate_into(edit->placeholderText(), language,
                       [edit](const QString& t) { edit->setPlaceholderText(t); });
    } else if (auto* table = qobject_cast<QTableWidget*>(widget)) {
        // A header item is null until one has been set, hence the test; the final mark is not
        // consulted for headers, only for cells.
        for (int c = 0; c < table->columnCount(); ++c)
            if (QTableWidgetItem* item = table->horizontalHeaderItem(c))
                translate_into(item->text(), language, [item](const QString& t) { item->setText(t); });
        // A sorted table moves a row as soon as one of its cells changes, which would skip rows here;
        // the rows are sorted again by their translated texts afterwards.
        const bool sorted = table->isSortingEnabled();
        table->setSortingEnabled(false);
        for (int r = 0; r < table->rowCount(); ++r)
            for (int c = 0; c < table->columnCount(); ++c)
                if (QTableWidgetItem* item = table->item(r, c); item && !is_final(item))
                    translate_into(item->text(), language, [item](const QString& t) { item->setText(t); });
        table->setSortingEnabled(sorted);
    } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
        for (int i = 0; i < tabs->count(); ++i)
            translate_into(tabs->tabText(i), language,
                           [tabs, i](const QString& t) { tabs->setTabText(i, t); });
    }
}

// A missing application and an unset or empty property both give "uz_cyrl", so callers always get
// a usable code.
std::string language_of(const QCoreApplication* app) {
    const QString value = app ? app->property(kLanguageProperty).toString() : QString();
    return value.isEmpty() ? std::string("uz_cyrl") : value.toStdString();
}

// Translates every top-level window right after it has been shown, when its contents are complete.
class TranslationFilter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Installed on the application, the filter sees the events of all its objects, not just
        // widgets; the widget test is what makes the static cast below valid.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow()) {
                const std::string language = language_of(QCoreApplication::instance());
                if (language != "ru") {
                    // The window may be gone before the timer fires.
                    QPointer<QWidget> window(widget);
                    // The zero timer runs once control is back in the event loop, so code that
                    // goes on filling the window right after showing it is still covered. With the
                    // filter as context object, deleting the filter cancels a pending translation.
                    // The language is the one in force when the window was shown.
                    QTimer::singleShot(0, this, [window, language] {
                        if (window) translate_widget(window, language);
                    });
                }
            }
        }
        // The event is only observed; returning true would keep the window from receiving its own
        // show event.
        return false;
    }
};

}  // namespace

void translate_widget(QWidget* root, const std::string& language) {
    // Russian is the source language, so there is nothing to look up.
    if (!root || language == "ru") return;
    translate_one(root, language);
    const QList<QWidget*> children = root->findChildren<QWidget*>();
    for (QWidget* child : children) translate_one(child, language);
    // A final root keeps its title, yet its children were still visited above, each judged by its
    // own mark.
    if (!is_final(root))
        translate_into(root->windowTitle(), language, [root](const QString& t) { root->setWindowTitle(t); });
}

void install_runtime_translation(QApplication& app, const std::string& language) {
    // The property is set before the early return, so a repeated call still changes the language
    // even though no second filter is added.
    app.setProperty(kLanguageProperty, QString::fromStdString(language));
    // Installed once, however often this is called.
    if (app.findChild<QObject*>(QLatin1String(kFilterName), Qt::FindDirectChildrenOnly)) return;
    auto* filter = new TranslationFilter(&app);
    filter->setObjectName(QLatin1String(kFilterName));
    app.installEventFilter(filter);
}

void remove_runtime_translation(QApplication& app) {
    // Destroying a QObject also removes it as an event filter, and deleting null does nothing, so
    // this may be called when no filter is installed. The language property stays as it was.
    delete app.findChild<QObject*>(QLatin1String(kFilterName), Qt::FindDirectChildrenOnly);
}

// Affects windows shown and texts looked up from now on. Without an application object the call
// does nothing.
void set_runtime_language(const std::string& language) {
    if (auto* app = QCoreApplication::instance())
        app->setProperty(kLanguageProperty, QString::fromStdString(language));
}

std::string runtime_language() { return language_of(QCoreApplication::instance()); }

void mark_final(QWidget* widget) { widget->setProperty(kFinalProperty, true); }
bool is_final(const QWidget* widget) { return widget->property(kFinalProperty).toBool(); }

void mark_final(QTableWidgetItem* item) { item->setData(FINAL_TEXT_ROLE, true); }
void mark_final(QStandardItem* item) { item->setData(true, FINAL_TEXT_ROLE); }
void mark_final(QComboBox* box, int index) { box->setItemData(index, true, FINAL_TEXT_ROLE); }

void set_data_text(QLabel* label, const QString& text) {
    // The format is set before the text so that the label never interprets farm data as rich text,
    // not even for a moment.
    label->setTextFormat(Qt::PlainText);
    mark_final(label);
    label->setText(text);
}

QLabel* data_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    set_data_text(label, text);
    return label;
}

void set_text_context(QWidget* widget, const char* context) {
    // A null or empty context reads back as an empty string, the same as having set none.
    widget->setProperty(kContextProperty, QString::fromUtf8(context));
}

// The returned reference stays valid while this object lives, because an unordered_map does not
// move its elements when it grows. The language was fixed at construction, so a fill after a
// language change needs a new object.
const std::string& ShownTexts::operator()(const std::string& russian) {
    auto found = texts_.find(russian);
    if (found == texts_.end()) found = texts_.emplace(russian, translate_text(language_, russian)).first;
    return found->second;
}

}  // namespace korvella
