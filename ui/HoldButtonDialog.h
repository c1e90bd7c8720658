#pragma once

#include <QDialog>
#include <cstddef>
#include <optional>

namespace quorvane {

class ListBox;

// Asks which button a long press of a button acts as: a list of the buttons "1" to "15" as the
// slot list numbers them, the button itself greyed; a click or the arrow keys select a row, OK,
// Enter or a double click takes it.
class HoldButtonDialog final : public QDialog {
    Q_OBJECT
public:
    // slot: the button whose hold is asked for; current: the slot selected at first, none for
    // the first other button.
    HoldButtonDialog(std::size_t slot, std::optional<std::size_t> current, QWidget* parent);

    // The selected slot; none when no row, or the button itself, is selected.
    std::optional<std::size_t> Target() const;

private:
    std::size_t slot_;
    ListBox* buttons_ = nullptr;
};

} // namespace quorvane
