#pragma once

#include <QColor>
#include <QString>
#include <deque>
#include <optional>
#include <vector>

#include "app/dialogs.h"

namespace tavrel::testing {

// Dialogs that never block: they record what they were asked and answer from queues the test
// fills (a cancel where the queue is empty).
class RecordingDialogs : public Dialogs {
 public:
  RecordingDialogs() { SetDialogsForTesting(this); }
  ~RecordingDialogs() override { SetDialogsForTesting(nullptr); }

  void Message(QWidget*, const QString& text) override { messages.push_back(text); }
  void Error(QWidget*, const QString& caption, const QString& text) override {
    errors.push_back(text);
    error_captions.push_back(caption);
  }
  std::optional<QColor> ChooseColor(QWidget*, const QColor& initial) override {
    color_initials.push_back(initial);
    if (color_answers.empty()) return std::nullopt;
    const std::optional<QColor> answer = color_answers.front();
    color_answers.pop_front();
    return answer;
  }
  QString ChooseFolder(QWidget*, const QString& title) override {
    folder_titles.push_back(title);
    if (folder_answers.empty()) return QString();
    const QString answer = folder_answers.front();
    folder_answers.pop_front();
    return answer;
  }

  std::vector<QString> messages;
  std::vector<QString> errors;
  std::vector<QString> error_captions;
  std::vector<QColor> color_initials;
  std::deque<std::optional<QColor>> color_answers;
  std::vector<QString> folder_titles;
  std::deque<QString> folder_answers;
};

}  // namespace tavrel::testing
