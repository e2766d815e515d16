#pragma once

#include <string>
#include <string_view>

// The string table, by resource id. Texts are UTF-8 for the screen; the history itself stays
// Shift-JIS and never passes through here.
namespace res {

// Messages of the system.
constexpr unsigned IDS_OLE_INIT_FAILED = 100;
constexpr unsigned IDS_NO_COM_PORT = 102;
constexpr unsigned IDS_PORT_OPEN_FAILED = 103;
constexpr unsigned IDS_RECEIVE_TIMEOUT = 104;
constexpr unsigned IDS_RECEIVE_FINISHED = 105;
constexpr unsigned IDS_INSTANCE_NAME = 106;
constexpr unsigned IDS_NO_PORT_CHOSEN = 107;
constexpr unsigned IDS_PORT_PERMISSION_DENIED = 108;
constexpr unsigned IDS_NOT_A_FILE = 109;
constexpr unsigned IDS_CONNECTION_LOST = 110;
constexpr unsigned IDS_PORT_NOT_CONNECTED = 111;
constexpr unsigned IDS_RECOVER_HISTORY = 112;
constexpr unsigned IDS_RECOVERY_NOT_KEPT = 113; // %1: the recovery file, %2: the reason
constexpr unsigned IDS_RECOVERY_LINK = 114;     // reasons for 113
constexpr unsigned IDS_RECOVERY_NOT_A_FILE = 115;
constexpr unsigned IDS_RECOVERY_NO_FOLDER = 116;
constexpr unsigned IDS_PRINT_FAILED = 117;
constexpr unsigned IDS_CONNECTION_LOST_WAITING = 118; // before the marker: nothing received
constexpr unsigned IDS_NO_PRINTER = 119;              // a preview with no printer to measure
constexpr unsigned IDS_ABOUT_VERSION = 130;
constexpr unsigned IDS_ABOUT_NOTICE = 131;
constexpr unsigned IDS_ABOUT_TITLE = 132;
constexpr unsigned IDR_MAINFRAME = 128; // the document template's string

// Texts of the dialogs.
constexpr unsigned IDS_OK = 140;
constexpr unsigned IDS_CANCEL = 141;
constexpr unsigned IDS_WAIT_PROMPT = 142;      // the wait dialog's request to press "M"
constexpr unsigned IDS_PORT_COLUMN_NAME = 143; // the port list's headings
constexpr unsigned IDS_PORT_COLUMN_DESCRIPTION = 144;
constexpr unsigned IDS_FIND_TITLE = 150; // the find dialog
constexpr unsigned IDS_FIND_LABEL = 151;
constexpr unsigned IDS_FIND_NEXT = 152;
constexpr unsigned IDS_FIND_PREVIOUS = 153;
constexpr unsigned IDS_FIND_CLOSE = 154;
constexpr unsigned IDS_FIND_MATCH = 155;     // %1: matches in the history, %2: this one's number
constexpr unsigned IDS_FIND_NOT_FOUND = 156; // %1: the term
constexpr unsigned IDS_PREVIEW_TITLE = 160;  // the print preview
constexpr unsigned IDS_PREVIEW_PRINT = 161;
constexpr unsigned IDS_PREVIEW_PREVIOUS = 162;
constexpr unsigned IDS_PREVIEW_NEXT = 163;
constexpr unsigned IDS_PREVIEW_CLOSE = 164;
constexpr unsigned IDS_PREVIEW_PAGE = 165; // %1: the page shown, %2: the pages

// Texts of the menu's popups and items and of the toolbar's buttons (see Commands.h).
constexpr unsigned IDS_POPUP_FILE = 200;
constexpr unsigned IDS_POPUP_RECEIVE = 201;
constexpr unsigned IDS_POPUP_SETTINGS = 202;
constexpr unsigned IDS_POPUP_HELP = 203;
constexpr unsigned IDS_POPUP_EDIT = 204;
constexpr unsigned IDS_MENU_OPEN = 210;
constexpr unsigned IDS_MENU_SAVE_AS = 211;
constexpr unsigned IDS_MENU_PRINT = 212;
constexpr unsigned IDS_MENU_EXIT = 213;
constexpr unsigned IDS_MENU_RECEIVE_START = 214;
constexpr unsigned IDS_MENU_RECEIVE_STOP = 215;
constexpr unsigned IDS_MENU_PORT_SETTINGS = 216;
constexpr unsigned IDS_MENU_ABOUT = 217;
constexpr unsigned IDS_MENU_PRINT_PREVIEW = 218;
constexpr unsigned IDS_BUTTON_OPEN = 220;
constexpr unsigned IDS_BUTTON_SAVE = 221;
constexpr unsigned IDS_BUTTON_PRINT = 222;
constexpr unsigned IDS_BUTTON_RECEIVE_START = 223;
constexpr unsigned IDS_BUTTON_RECEIVE_STOP = 224;
constexpr unsigned IDS_BUTTON_PORT_SETTINGS = 225;
constexpr unsigned IDS_BUTTON_ABOUT = 226;
constexpr unsigned IDS_MENU_COPY = 230;
constexpr unsigned IDS_MENU_SELECT_ALL = 231;
constexpr unsigned IDS_MENU_FIND = 232;
constexpr unsigned IDS_MENU_FIND_NEXT = 233;
constexpr unsigned IDS_MENU_FIND_PREVIOUS = 234;

// The framework's strings.
constexpr unsigned AFX_IDS_APP_TITLE = 57344;
constexpr unsigned AFX_IDS_IDLEMESSAGE = 57345;
constexpr unsigned AFX_IDS_OPENFILE = 0xF000;
constexpr unsigned AFX_IDS_SAVEFILE = 0xF001;
constexpr unsigned AFX_IDS_ALLFILTER = 0xF002;
constexpr unsigned AFX_IDS_UNTITLED = 0xF003;
constexpr unsigned AFX_IDP_INVALID_FILENAME = 0xF100;
constexpr unsigned AFX_IDP_FAILED_TO_OPEN_DOC = 0xF101;
constexpr unsigned AFX_IDP_FAILED_TO_SAVE_DOC = 0xF102;
constexpr unsigned AFX_IDP_ASK_TO_SAVE = 0xF103; // %1: the document's file name or title
constexpr unsigned AFX_IDP_FAILED_TO_CREATE_DOC = 0xF104;
constexpr unsigned AFX_IDP_FILE_NOT_FOUND = 0xF1A2;     // %1: the file
constexpr unsigned AFX_IDP_FILE_ACCESS_DENIED = 0xF1A5; // %1: the file
constexpr unsigned AFX_IDP_FILE_DISKFULL = 0xF1AC;      // %1: the file

// Command ids; the string with the same id is the command's prompt ("status text\ntooltip").
constexpr unsigned ID_PORT_SETTINGS = 32771;
constexpr unsigned ID_RECEIVE_START = 32779;
constexpr unsigned ID_RECEIVE_STOP = 32780;
constexpr unsigned ID_EDIT_FIND_PREVIOUS = 32790;
constexpr unsigned ID_FILE_NEW = 57600;
constexpr unsigned ID_FILE_OPEN = 57601;
constexpr unsigned ID_FILE_SAVE = 57603;
constexpr unsigned ID_FILE_SAVE_AS = 57604;
constexpr unsigned ID_FILE_PRINT_SETUP = 57606;
constexpr unsigned ID_FILE_PRINT = 57607;
constexpr unsigned ID_FILE_PRINT_DIRECT = 57608;
constexpr unsigned ID_FILE_PRINT_PREVIEW = 57609;
constexpr unsigned ID_EDIT_COPY = 57634;
constexpr unsigned ID_EDIT_FIND = 57636;
constexpr unsigned ID_EDIT_REPEAT = 57640; // find the next match
constexpr unsigned ID_EDIT_SELECT_ALL = 57642;
constexpr unsigned ID_APP_ABOUT = 57664;
constexpr unsigned ID_APP_EXIT = 57665;

// Returns the text of a string resource, or an empty string for an unknown id.
const char* LoadString(unsigned id);

// The string with every "%1" replaced by argument.
std::string FormatString(unsigned id, std::string_view argument);

// A command's string is its status-bar prompt, then after "\n" its tooltip, if any.
std::string PromptOf(unsigned commandId);
std::string ToolTipOf(unsigned commandId);

} // namespace res
