// The search field: a line edit that sizes itself for a query, tells the window about the keys
// that start a search, and shows when its text is not a valid search.
#pragma once

#include <QLineEdit>
#include <QSize>
#include <QString>

class QEvent;
class QKeyEvent;
class QWidget;

namespace tarivo {

// The search field prefers room for 40 characters and is the first control to give width up,
// down to 15.
inline constexpr int QUERY_WIDTH_CHARS = 40;
inline constexpr int QUERY_MIN_WIDTH_CHARS = 15;

// A QLineEdit that watches its own keys: every key release emits `key_released`, and a press of
// Return (or the keypad's Enter) emits `enter_pressed`, before the field itself handles the key,
// which it then does as any line edit would. Its size hint is QUERY_WIDTH_CHARS characters wide
// and its least one QUERY_MIN_WIDTH_CHARS, as a field of fixed width would be that shrinks when
// the window is narrow.
//   auto* query = new QueryField(controls);
//   QObject::connect(query, &QueryField::enter_pressed, context, [&] { search(); });
class QueryField : public QLineEdit {
  Q_OBJECT

 public:
  explicit QueryField(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Shows `message` on the field: a tooltip, shown at once for a user who is typing rather than
  // pointing, and the property "invalid" set, which the window's style sheet draws as a red
  // frame. An empty message clears both. Showing the message already shown does nothing.
  void mark_invalid(const QString& message);

 signals:
  // A key was released in the field.
  void key_released(QKeyEvent* event);
  // Return or the keypad's Enter was pressed in the field.
  void enter_pressed(QKeyEvent* event);

 protected:
  bool event(QEvent* event) override;

 private:
  int width_for(int chars) const;
};

}  // namespace tarivo
