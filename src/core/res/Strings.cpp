/*
 * Maps string ids to their texts in one table built on first use, and derives formatted messages,
 * status-bar prompts and tooltips from those texts. LoadString is the only lookup. FormatString
 * substitutes %1 into a text, and PromptOf and ToolTipOf split a command's text at its first
 * newline into the part before it and the part after it. An unknown id gives an empty text rather
 * than an error, so a missing entry shows up as a blank string.
 */
#include "core/res/Strings.h"

#include "core/res/Version.h"

#include <unordered_map>

namespace res {

// The returned pointer refers to a string literal and stays valid for the whole run; callers must
// not free it.
const char* LoadString(unsigned id) {
    // The function-local static is built once, on the first call, and the language serialises
    // concurrent first calls. Command ids double as string ids: their text holds the status-bar
    // prompt, then after a newline the tooltip. If two ids had the same value, the map would keep
    // the first entry and silently drop the later one.
    static const std::unordered_map<unsigned, const char*> table = {
        {IDS_OLE_INIT_FAILED, "OLE の初期化に失敗しました。OLE ライブラリのバージョンが正しいことを"
                              "確認してください。"},
        {IDS_NO_COM_PORT,
         "有効なCOMポートが存在しません。\n以下の内容を確認後、再度アプリケーションを\n実行して下"
         "さい。\n\n●パソコンにCOMポートは搭載されていますか？\n●USBシリアル変換アダプターは、\n "
         "  パソコンに接続されていますか？\n●USBシリアル変換アダプターのドライバは、\n   インスト"
         "ールされていますか？\n   (ドライバのインストールに関しては、\n    USBシリアル変換アダプ"
         "ターのマニュアル\n    又は、メーカのHP等を確認してください。)"},
        {IDS_PORT_OPEN_FAILED,
         "COMポートのオープンに失敗しました。\n以下の内容を確認して下さい。\n\n●指定したCOMポート"
         "を使用しているアプリケーションが\n   ある場合、閉じて下さい。"},
        {IDS_RECEIVE_TIMEOUT, "受信タイムアウトしました。"},
        {IDS_RECEIVE_FINISHED, "データの受信が終了しました。"},
        {IDS_INSTANCE_NAME, "6677573A-8BFD-4004-A828-89B9293A706A"},
        {IDS_NO_PORT_CHOSEN, "通信ポートが選択されていません。\n【通信設定】->【通信ポートの設定】"
                             "より\n通信ポートを選択して下さい。"},
        {IDS_PORT_PERMISSION_DENIED,
         "COMポートのオープンに失敗しました。\n\n●このCOMポートを使用する権限がありません。\n   "
         "ユーザーを dialout グループに追加して、\n   ログインし直して下さい。"},
        {IDS_NOT_A_FILE,
         "%1 はファイルではないため、開けません。\n操作履歴のファイルを選んで下さい。"},
        {IDS_CONNECTION_LOST,
         "COMポートとの接続が受信中に切断されました。\nそれまでに受信した操作履歴は残っています。"
         "\n\n●ケーブルやUSBシリアル変換アダプターの接続を\n   確認して下さい。"},
        {IDS_CONNECTION_LOST_WAITING,
         "COMポートとの接続が受信の開始前に切断されました。\n操作履歴はまだ受信していません。"
         "\n\n●ケーブルやUSBシリアル変換アダプターの接続を\n   "
         "確認してから、受信をやり直して下さい。"},
        {IDS_PORT_NOT_CONNECTED,
         "COMポートのオープンに失敗しました。\n\n●指定したCOMポートが接続されていません。\n   "
         "USBシリアル変換アダプターを接続して、\n   【通信設定】->【通信ポートの設定】より\n   "
         "通信ポートを選択し直して下さい。"},
        {IDS_RECOVER_HISTORY,
         "保存されていない操作履歴が見つかりました。\n前回の受信が途中で終了した可能性があります。"
         "\n\nこの操作履歴を開きますか？\n(「いいえ」を選ぶと、この操作履歴は削除されます。)"},
        {IDS_RECOVERY_NOT_KEPT,
         "受信中の操作履歴の控えを保存できません。\n%1\n(%2)\n\n受信した操作履歴は、保存するまで"
         "このウィンドウの中にだけあります。"},
        {IDS_RECOVERY_LINK, "シンボリックリンクは使用しません"},
        {IDS_RECOVERY_NOT_A_FILE, "別のものが置かれています"},
        {IDS_RECOVERY_NO_FOLDER, "保存先のフォルダーが分かりません"},
        {IDS_PRINT_FAILED, "印刷できませんでした。プリンターまたは出力先のファイルを確かめてから、"
                           "もう一度印刷してください。"},
        {IDS_NO_PRINTER, "プリンターが見つからないため、印刷プレビューを表示できません。\n"
                         "プリンターを設定してから、もう一度実行してください。"},
        {IDS_ABOUT_VERSION, "KLT, Version " KLT_VERSION},
        {IDS_ABOUT_NOTICE, "操作履歴の受信・保存・印刷ツール  Copyright (C) KLT の開発者"},
        {IDS_OK, "OK"},
        {IDS_CANCEL, "キャンセル"},
        {IDS_WAIT_PROMPT, "「M」ボタンを押して下さい。\n(30秒でタイムアウトします。)"},
        {IDS_PORT_COLUMN_NAME, "COMポート番号"},
        {IDS_PORT_COLUMN_DESCRIPTION, "デバイスの説明"},
        {IDS_POPUP_FILE, "ファイル(&F)"},
        {IDS_POPUP_RECEIVE, "受信(&R)"},
        {IDS_POPUP_SETTINGS, "通信設定(&J)"},
        {IDS_POPUP_HELP, "ヘルプ(&H)"},
        {IDS_POPUP_EDIT, "編集(&E)"},
        {IDS_MENU_COPY, "コピー(&C)"},
        {IDS_MENU_SELECT_ALL, "すべて選択(&A)"},
        {IDS_MENU_FIND, "検索(&F)..."},
        {IDS_MENU_FIND_NEXT, "次を検索(&N)"},
        {IDS_MENU_FIND_PREVIOUS, "前を検索(&P)"},
        {IDS_FIND_TITLE, "検索"},
        {IDS_FIND_LABEL, "検索する文字列(&T):"},
        {IDS_FIND_NEXT, "次を検索(&N)"},
        {IDS_FIND_PREVIOUS, "前を検索(&P)"},
        {IDS_FIND_CLOSE, "閉じる"},
        {IDS_FIND_MATCH, "%1 件中 %2 件目"},
        {IDS_FIND_NOT_FOUND, "「%1」は見つかりませんでした。"},
        {IDS_PREVIEW_TITLE, "印刷プレビュー"},
        {IDS_PREVIEW_PRINT, "印刷(&P)..."},
        {IDS_PREVIEW_PREVIOUS, "前のページ(&B)"},
        {IDS_PREVIEW_NEXT, "次のページ(&N)"},
        {IDS_PREVIEW_CLOSE, "閉じる(&C)"},
        {IDS_PREVIEW_PAGE, "%1 / %2 ページ"},
        {IDS_MENU_OPEN, "操作履歴を開く(&O)"},
        {IDS_MENU_SAVE_AS, "操作履歴を名前を付けて保存(&A)"},
        {IDS_MENU_PRINT, "操作履歴の印刷(&P)"},
        {IDS_MENU_PRINT_PREVIEW, "印刷プレビュー(&V)"},
        {IDS_MENU_EXIT, "アプリケーションの終了(&X)"},
        {IDS_MENU_RECEIVE_START, "操作履歴の受信開始(&S)"},
        {IDS_MENU_RECEIVE_STOP, "操作履歴の受信停止(&E)"},
        {IDS_MENU_PORT_SETTINGS, "通信ポートの設定(&S)"},
        {IDS_MENU_ABOUT, "バージョン情報 KLT(&A)..."},
        {IDS_BUTTON_OPEN, "開く"},
        {IDS_BUTTON_SAVE, "保存"},
        {IDS_BUTTON_PRINT, "印刷"},
        {IDS_BUTTON_RECEIVE_START, "受信開始"},
        {IDS_BUTTON_RECEIVE_STOP, "受信停止"},
        {IDS_BUTTON_PORT_SETTINGS, "通信設定"},
        {IDS_BUTTON_ABOUT, "バージョン"},
        {IDR_MAINFRAME, "KLT\n\nKLT\nKLT Files (*.txt)\n.txt\nKLT.Document\nKLT.Document"},
        {AFX_IDS_APP_TITLE, "KLT"},
        {AFX_IDS_IDLEMESSAGE, "レディ"},
        {AFX_IDS_OPENFILE, "開く"},
        {AFX_IDS_SAVEFILE, "名前を付けて保存"},
        {AFX_IDS_ALLFILTER, "すべてのファイル (*.*)"},
        {AFX_IDS_UNTITLED, "無題"},
        {IDS_ABOUT_TITLE, "バージョン情報 KLT"},
        {AFX_IDP_INVALID_FILENAME, "ファイル名が正しくありません。"},
        {AFX_IDP_FAILED_TO_OPEN_DOC, "ドキュメントを開くことに失敗しました。"},
        {AFX_IDP_FAILED_TO_SAVE_DOC, "ドキュメントの保存に失敗しました。"},
        {AFX_IDP_ASK_TO_SAVE, "%1 への変更を保存しますか?"},
        {AFX_IDP_FAILED_TO_CREATE_DOC, "空のドキュメントの作成に失敗しました。"},
        {AFX_IDP_FILE_NOT_FOUND, "%1 が見つかりませんでした。"},
        {AFX_IDP_FILE_ACCESS_DENIED, "%1 へのアクセスは拒否されました。"},
        {AFX_IDP_FILE_DISKFULL, "%1 "
                                "への書き込み中にディスクがいっぱいになりました。\n不要なファイルを"
                                "削除するか、別の場所に保存して下さい。"},
        {ID_FILE_OPEN, "操作履歴を開く"},
        {ID_FILE_SAVE_AS, "操作履歴を名前を付けて保存"},
        {ID_FILE_PRINT, "操作履歴の印刷"},
        {ID_FILE_PRINT_PREVIEW, "印刷されるページを画面に表示します。\n印刷プレビュー"},
        {ID_APP_EXIT, "アプリケーションを終了し、操作履歴の保存を指示\n終了"},
        {ID_RECEIVE_START, "操作履歴の受信を開始"},
        {ID_RECEIVE_STOP, "操作履歴の受信を停止"},
        {ID_PORT_SETTINGS, "通信ポートの設定"},
        {ID_APP_ABOUT, "プログラム情報、バージョン、著作権を表示します。"},
        {ID_EDIT_COPY, "選択範囲をコピーし、クリップボードに保存します。\nコピー"},
        {ID_EDIT_SELECT_ALL, "操作履歴全体を選択します。\nすべて選択"},
        {ID_EDIT_FIND, "指定した文字列を操作履歴から検索します。\n検索"},
        {ID_EDIT_REPEAT, "次に一致する文字列を検索します。\n次を検索"},
        {ID_EDIT_FIND_PREVIOUS, "前に一致する文字列を検索します。\n前を検索"},
    };
    // A hash lookup, so the cost does not grow with the number of entries.
    const auto found = table.find(id);
    // An unknown id yields an empty literal, never null, so callers can build a std::string from
    // the result directly.
    return found == table.end() ? "" : found->second;
}

// Replaces every %1 with argument; %2 and other markers stay as they are.
std::string FormatString(unsigned id, std::string_view argument) {
    std::string text = LoadString(id);
    // The search resumes after the inserted text, so an argument that itself contains %1 is not
    // expanded again. For text "A %1 B %1" and argument "x%1": the first %1 is found at 2 and
    // replaced, giving "A x%1 B %1"; the search resumes at 5, finds 8, and the result is "A x%1 B
    // x%1", after which the search from 11 finds nothing.
    for (std::size_t at = text.find("%1"); at != std::string::npos;
         at = text.find("%1", at + argument.size())) {
        // The replacement replaces the two characters of the marker, whatever the argument's
        // length, including an empty argument, which just removes the marker.
        text.replace(at, 2, argument);
    }
    return text;
}

// Returns the part before the first newline.
std::string PromptOf(unsigned commandId) {
    const std::string_view text = LoadString(commandId);
    // Without a newline, find gives npos and substr takes the whole text, so ID_FILE_OPEN's prompt
    // is its full text. An unknown id gives an empty prompt.
    return std::string(text.substr(0, text.find('\n')));
}

// Returns everything after the first newline, or empty when there is none.
std::string ToolTipOf(unsigned commandId) {
    const std::string_view text = LoadString(commandId);
    const std::size_t end = text.find('\n');
    // ID_FILE_OPEN has no newline and so no tooltip, while ID_EDIT_COPY gets the short name on its
    // second line. A newline at the very end gives an empty tooltip, since end + 1 is then the
    // size and substr returns nothing.
    return end == std::string_view::npos ? std::string() : std::string(text.substr(end + 1));
}

} // namespace res
