#pragma once
// Command numbers, statuses and execution options of the HTML editing control.

namespace mail {

constexpr int DECMD_BOLD = 5000;
constexpr int DECMD_COPY = 5002;
constexpr int DECMD_CUT = 5003;
constexpr int DECMD_GETBLOCKFMT = 5011;
constexpr int DECMD_GETBLOCKFMTNAMES = 5012;
constexpr int DECMD_GETFONTNAME = 5013;
constexpr int DECMD_GETFONTSIZE = 5014;
constexpr int DECMD_HYPERLINK = 5016;
constexpr int DECMD_IMAGE = 5017;
constexpr int DECMD_INDENT = 5018;
constexpr int DECMD_ITALIC = 5023;
constexpr int DECMD_JUSTIFYCENTER = 5024;
constexpr int DECMD_JUSTIFYLEFT = 5025;
constexpr int DECMD_JUSTIFYRIGHT = 5026;
constexpr int DECMD_LOCK_ELEMENT = 5027;
constexpr int DECMD_MAKE_ABSOLUTE = 5028;
constexpr int DECMD_ORDERLIST = 5030;
constexpr int DECMD_OUTDENT = 5031;
constexpr int DECMD_PASTE = 5032;
constexpr int DECMD_REDO = 5033;
constexpr int DECMD_SEND_BACKWARD = 5036;
constexpr int DECMD_BRING_FORWARD = 5037;
constexpr int DECMD_SEND_BELOW_TEXT = 5038;
constexpr int DECMD_BRING_ABOVE_TEXT = 5039;
constexpr int DECMD_SEND_TO_BACK = 5040;
constexpr int DECMD_BRING_TO_FRONT = 5041;
constexpr int DECMD_SETBACKCOLOR = 5042;
constexpr int DECMD_SETBLOCKFMT = 5043;
constexpr int DECMD_SETFONTNAME = 5044;
constexpr int DECMD_SETFONTSIZE = 5045;
constexpr int DECMD_SETFORECOLOR = 5046;
constexpr int DECMD_UNDERLINE = 5048;
constexpr int DECMD_UNDO = 5049;
constexpr int DECMD_UNORDERLIST = 5051;

// What QueryStatus reports for a command.
enum CommandStatus : int {
    StatusNotSupported = 0,
    StatusDisabled = 1,
    StatusEnabled = 3,
    StatusLatched = 7,  // the format is on over the whole selection
    StatusNinched = 11, // the format is mixed over the selection
};

// How a command may interact with the user.
enum ExecOption : int {
    OptionDefault = 0,    // the control may show its own dialog
    OptionDontPrompt = 2, // never ask; the value must come with the command
};

} // namespace mail
