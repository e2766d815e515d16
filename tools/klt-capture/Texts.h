#pragma once

// klt-capture's own words for what happens at a port: what happened, then what to do, in
// Japanese first and then the same in English. The port's name precedes them on the line.
// (The app's messages point to its menus, which a command line does not have.)
namespace capture_text {

constexpr const char* NO_MARKER =
    "マーカー「****」が届きませんでした（%s 以内）。機械の M ボタンを押してから、もう一度実行し"
    "てください。 / no marker \"****\" arrived within %s; press the machine's M button, then run "
    "again.";
constexpr const char* NOT_CONNECTED =
    "ポートがありません。アダプターの接続とポート名を確認してください（klt-capture --list）。 / "
    "no such port; check the adapter's cable and the port's name (klt-capture --list).";
constexpr const char* BUSY =
    "ポートは他のプログラムが使用中です。そのプログラムを終了してから、もう一度実行してください。 "
    "/ the port is in use by another program; end that program, then run again.";
constexpr const char* NO_PERMISSION =
    "ポートを使う権限がありません。ユーザーを dialout グループに追加し、ログインし直してください。 "
    "/ no permission to use the port; add the user to the group dialout and log in again.";
constexpr const char* OPEN_FAILED =
    "ポートを開けませんでした（シリアルポートではないかもしれません）。ポート名を確認してください"
    "（klt-capture --list）。 / the port could not be opened (it may not be a serial port); "
    "check its name (klt-capture --list).";
constexpr const char* LOST_RECEIVING =
    "受信中に接続が切れました。受信した分は保存します。ケーブルとアダプターを確認してください。 / "
    "the connection was lost while receiving; what was received is written; check the cable "
    "and the adapter.";
constexpr const char* LOST_WAITING =
    "受信の開始前に接続が切れました（まだ何も受信していません）。ケーブルとアダプターを確認してく"
    "ださい。 / the connection was lost before the history began (nothing was received); check "
    "the cable and the adapter.";
constexpr const char* NO_PORTS =
    "シリアルポートが見つかりません。USB シリアル変換アダプターの接続とドライバを確認してください"
    "。 / no serial port found; check that the USB-serial adapter is plugged in and its driver "
    "installed.";

} // namespace capture_text
