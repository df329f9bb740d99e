#pragma once
// Message boxes and beeps, behind one interface: the program shows real boxes, tests record the
// texts and answer questions from a script, so no test ever waits on a modal box.
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum class MessageKind { Error, Warning, Information, Question, Beep };

class MessageLayer {
public:
    virtual ~MessageLayer() = default;
    virtual void beep() = 0;
    virtual void showError(const std::string& text) = 0;
    virtual void showWarning(const std::string& text) = 0;
    virtual void showInformation(const std::string& text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool askYesNo(const std::string& text) = 0;
};

// Records every call; answers questions from a queue, then with the default answer.
class RecordingMessageLayer : public MessageLayer {
public:
    struct Entry {
        MessageKind kind;
        std::string text;
    };

    void beep() override { record(MessageKind::Beep, {}); }
    void showError(const std::string& text) override { record(MessageKind::Error, text); }
    void showWarning(const std::string& text) override { record(MessageKind::Warning, text); }
    void showInformation(const std::string& text) override { record(MessageKind::Information, text); }
    bool askYesNo(const std::string& text) override;

    void queueAnswer(bool yes);
    void setDefaultAnswer(bool yes);

    std::vector<Entry> entries() const;
    // The texts of one kind, in order.
    std::vector<std::string> texts(MessageKind kind) const;
    int count(MessageKind kind) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::deque<bool> answers_;
    bool defaultAnswer_ = false;

    void record(MessageKind kind, const std::string& text);
};

// The process-wide layer. Until the program installs its boxes, it records (and answers No).
MessageLayer& Messages();
// nullptr goes back to the recording default.
void SetMessageLayer(std::shared_ptr<MessageLayer> layer);

// Short forms of the calls above on the process-wide layer.
inline void Beep() { Messages().beep(); }
inline void ShowError(const std::string& text) { Messages().showError(text); }
inline void ShowWarning(const std::string& text) { Messages().showWarning(text); }
inline void ShowInformation(const std::string& text) { Messages().showInformation(text); }
inline bool AskYesNo(const std::string& text) { return Messages().askYesNo(text); }
