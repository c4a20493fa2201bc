/*
 * An application-wide event filter watches for top-level dialogs being shown and writes the
 * visible content of each as one JSON line. The filter only schedules the work; the widgets are
 * read on a later turn of the event loop. It is installed only if the logging category is at debug
 * level when LogShownDialogs runs, so otherwise events pass through no extra filter.
 */
#include "app/dialog_log.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

// The default level is warning, so debug output has to be enabled by a logging rule.
Q_LOGGING_CATEGORY(lcDialogs, "vantrel.dialogs", QtWarningMsg)

namespace {

class DialogLog : public QObject {
 public:
  using QObject::QObject;

 protected:
  // The result is false on every path: true would swallow the event, and the dialog would miss its
  // own Show.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::Show) return false;
    auto* shown = qobject_cast<QDialog*>(watched);
    // A QDialog embedded in another widget is not a window and is passed over.
    if (!shown || !shown->isWindow()) return false;
    // Read once the dialog has laid itself out and shown its parts.
    QTimer::singleShot(0, shown, [dialog = QPointer<QDialog>(shown)] {
      // The dialog may be closed or hidden before the timer fires; one that is gone by then is not
      // logged.
      if (dialog && dialog->isVisible()) Log(dialog);
    });
    return false;
  }

 private:
  static void Log(const QDialog* dialog) {
    QJsonArray texts;
    // findChildren searches the whole tree, so labels nested in group boxes are found, while those
    // on hidden pages fail isVisible().
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
      if (label->isVisible() && !label->text().isEmpty()) texts.append(label->text());
    }
    QJsonArray buttons;
    for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
      if (button->isVisible() && !button->text().isEmpty()) buttons.append(button->text());
    }
    // What each visible list offers (printers, file types, ...).
    QJsonArray choices;
    for (const QComboBox* box : dialog->findChildren<QComboBox*>()) {
      if (!box->isVisible()) continue;
      QJsonArray items;
      // All entries are taken, not just the current one, and each box gets its own array so that
      // lists stay apart.
      for (int i = 0; i < box->count(); ++i) items.append(box->itemText(i));
      choices.append(items);
    }
    const QJsonObject line{{QStringLiteral("class"), QString::fromLatin1(dialog->metaObject()->className())},
                           {QStringLiteral("caption"), dialog->windowTitle()},
                           {QStringLiteral("texts"), texts},
                           {QStringLiteral("buttons"), buttons},
                           {QStringLiteral("choices"), choices}};
    // JSON escapes line breaks inside texts, which keeps a dialog on one line; noquote stops the
    // stream from escaping the JSON a second time.
    qCDebug(lcDialogs).noquote() << "dialog shown:" << QJsonDocument(line).toJson(QJsonDocument::Compact);
  }
};

}  // namespace

void LogShownDialogs(QApplication* app) {
  // Checked once: turning the category on later does not install the filter.
  if (!lcDialogs().isDebugEnabled()) return;
  app->installEventFilter(new DialogLog(app));
}
