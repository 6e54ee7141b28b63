#pragma once
// Controls described as data. Each window names its controls with an enum of its own and lists
// them once, in a table in the enum's order: the name, the id the widget carries as its object
// name (the template's control id, so that the window looks and is found as it always was), the
// kind of widget, its rectangle in dialog units, its text and its tip. Code and tests reach a
// control by its name; only the table knows the id.

#include <QString>

#include <cstddef>
#include <span>

class QWidget;

enum class ControlKind
{
    PushButton,
    RadioButton,
    CheckBox,
    Label,
    PathLabel,    // a label that shortens a path to its width
    Lamp,         // a picture label with state slots
    GroupBox,     // a frame with a title
    Edit,         // a one-line text field
    EditableList, // a drop-down list with a text field; typing adds nothing to the list
    DropDownList, // a drop-down list to choose from; the window fills it
    ProgressBar,
    Slider, // horizontal
    ListBox,
    TreeView,
    Window // a window of its own, or one laid into its owner as a child: made by its class
};

// Facts about a control beyond its kind (any of them or'ed together).
inline constexpr unsigned CONTROL_FLAT = 1u << 0;           // a push button without a frame
inline constexpr unsigned CONTROL_DEFAULT_BUTTON = 1u << 1; // the button Enter presses
inline constexpr unsigned CONTROL_ALIGN_RIGHT = 1u << 2;    // text at the right of its rectangle
inline constexpr unsigned CONTROL_TEXT_LEFT = 1u << 3;      // a check box's text left of the box
inline constexpr unsigned CONTROL_HIDDEN = 1u << 4;         // exists, never shown
// Never the keyboard focus, and no key presses it.
inline constexpr unsigned CONTROL_KEYLESS = 1u << 5;
// Stays in place while the window's other controls scroll.
inline constexpr unsigned CONTROL_PINNED = 1u << 6;
// Placed by the window in the column at its right edge; its rectangle is the window's affair.
inline constexpr unsigned CONTROL_EDGE_COLUMN = 1u << 7;
// Lies lower in the template than where it is shown; the window moves it up when it opens.
inline constexpr unsigned CONTROL_LOWER_IN_TEMPLATE = 1u << 8;

// A rectangle in dialog units (a quarter of the font's average character width across, an
// eighth of its height down). An empty one: the window's layout places the control.
struct DluRect
{
    int nX = 0;
    int nY = 0;
    int nWidth = 0;
    int nHeight = 0;
};

template <typename Name> struct ControlRow
{
    Name eName;
    const char* pchId; // the object name; empty for a caption nobody looks up
    ControlKind eKind;
    DluRect rect;
    const char* pchText = ""; // text or title; a list's items, one a line
    const char* pchToolTip = "";
    unsigned nFlags = 0;
};

// One window's controls and the window's own id.
template <typename Name> struct ControlTable
{
    const char* pchWindowId;
    std::span<const ControlRow<Name>> controls;

    constexpr std::size_t Index(Name eName) const { return static_cast<std::size_t>(eName); }
    constexpr const ControlRow<Name>& operator[](Name eName) const
    {
        return controls[Index(eName)];
    }
};

// True when the row of each name is the name's own number: every name once, in the enum's order
// (a table is checked with this at compile time, so that a name finds its row at once).
template <typename Name> constexpr bool IsInNameOrder(std::span<const ControlRow<Name>> controls)
{
    for (std::size_t i = 0; i < controls.size(); ++i)
    {
        if (static_cast<std::size_t>(controls[i].eName) != i)
            return false;
    }
    return true;
}

// The Qt class a control of the kind is (or derives from).
const char* WidgetClassOf(ControlKind eKind);

// Makes the control of a row, a child of pParent: the widget of its kind with its object name,
// text, tip and the facts of its flags that belong to the widget itself (frame, default button,
// alignment, text side, hidden). Where it lies is the window's affair.
QWidget* CreateControl(ControlKind eKind, const char* pchId, const char* pchText,
                       const char* pchToolTip, unsigned nFlags, QWidget* pParent);

template <typename Name> QWidget* CreateControl(const ControlRow<Name>& row, QWidget* pParent)
{
    return CreateControl(row.eKind, row.pchId, row.pchText, row.pchToolTip, row.nFlags, pParent);
}

// Each table's header gives its window's table for a name of its enum, TableOf(Name), so that
// a name alone finds its row wherever the header is included.
template <typename Name> const ControlRow<Name>& RowOf(Name eName)
{
    return TableOf(eName)[eName];
}

// The object name the control of a name carries.
template <typename Name> QString ControlObjectName(Name eName)
{
    return QString::fromLatin1(RowOf(eName).pchId);
}
