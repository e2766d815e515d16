/*
 * Stands in for the GUI behind kltapp::IAppShell so core tests need no window. Each call the core
 * makes is either stored in a public field or ignored, and tests read those fields afterwards.
 * Questions and file dialogs are answered from queues the test fills before the call. Posted tasks
 * wait until the test calls RunTasks, so UI-thread work runs only where the test chooses.
 */
#pragma once

// A shell for the application core's tests (test-only): it records what the core asks of a
// GUI and answers questions and file dialogs from queues the test fills.
#include "core/app/AppShell.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class CRecordingShell : public kltapp::IAppShell {
public:
    // One entry per ShowMessage call. It is appended before the answer is taken, so a message is
    // recorded even when no answer was queued for it.
    struct Message {
        unsigned stringId;
        kltapp::MsgIcon icon;
        kltapp::MsgButtons buttons;
        std::string fileName;
    };
    struct FileDialog {
        kltapp::FileDialogKind kind;
        std::string proposed;
    };

    // Answers, taken in order; a question with none left fails the test.
    std::deque<kltapp::Answer> answers;
    // An empty queue also yields nothing, the same as Cancel, but it fails the test.
    std::deque<std::optional<std::string>> fileNames; // nothing: Cancel

    std::vector<Message> messages;
    std::vector<FileDialog> fileDialogs;
    std::vector<unsigned> shellCommands;
    std::vector<std::vector<EnumeratedPort>> offeredPorts; // by every port dialog
    // SetTimer on an id already set only replaces its period, and KillTimer of an unknown id does
    // nothing.
    std::map<unsigned, unsigned> timers;                   // id -> period, while set
    std::deque<std::function<void()>> tasks;
    bool visible = false;
    bool acceptsFiles = false;
    // Set only by tests; IsDialogUp reports it unchanged.
    bool dialogUp = false;
    std::string title;
    // SetPaneText indexes this directly with its pane argument, so callers must pass 0 or 1.
    std::string panes[2];
    // Stays -1 until Quit is called.
    int quitCode = -1;

    // Runs the posted tasks, also those they post.
    void RunTasks() {
        while (!tasks.empty()) {
            // The task is moved out and popped before it runs. A task that posts another then
            // appends to the queue without disturbing itself, and the loop goes on to run the new
            // one too.
            std::function<void()> task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
    std::vector<unsigned> MessageIds() const {
        std::vector<unsigned> ids;
        for (const Message& message : messages) {
            ids.push_back(message.stringId);
        }
        return ids;
    }

    void PostToUiThread(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void SetTimer(unsigned id, unsigned periodMs) override { timers[id] = periodMs; }
    void KillTimer(unsigned id) override { timers.erase(id); }
    void ShowWindow(bool show) override { visible = show; }
    void AcceptFiles(bool accept) override { acceptsFiles = accept; }
    void UpdateCommands() override {}
    void SetTitle(const std::string& text) override { title = text; }
    void SetPaneText(int pane, const std::string& text) override { panes[pane] = text; }
    void ResetView() override {}
    void InvalidateView(bool) override {}
    void ClearView() override {}
    void FollowTheEnd(bool) override {}
    kltapp::Answer ShowMessage(unsigned stringId, kltapp::MsgIcon icon, kltapp::MsgButtons buttons,
                               const std::string& fileName) override {
        messages.push_back({stringId, icon, buttons, fileName});
        if (answers.empty()) {
            // ADD_FAILURE is not fatal, so the test goes on with Answer::None as the reply.
            ADD_FAILURE() << "message " << stringId << " shown without an answer queued";
            return kltapp::Answer::None;
        }
        const kltapp::Answer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<std::string> PromptFileName(kltapp::FileDialogKind kind,
                                              const std::string& proposed) override {
        fileDialogs.push_back({kind, proposed});
        if (fileNames.empty()) {
            ADD_FAILURE() << "file dialog shown without an answer queued";
            return std::nullopt;
        }
        std::optional<std::string> name = fileNames.front();
        fileNames.pop_front();
        return name;
    }
    bool ChoosePort(const std::vector<EnumeratedPort>& ports, char*) override {
        offeredPorts.push_back(ports);
        // The port buffer is left untouched and false is returned, so no port is ever chosen;
        // tests only check what was offered.
        return false;
    }
    int RunWaitDialog() override { return 2; }
    void EndWaitDialog(int) override {}
    bool IsDialogUp() const override { return dialogUp; }
    void RunShellCommand(unsigned id) override { shellCommands.push_back(id); }
    void Quit(int exitCode) override { quitCode = exitCode; }
};
