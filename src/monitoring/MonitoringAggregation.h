#pragma once
// Sums the live attachments of a cycle per user, client process, client address and role into the
// four working aggregate lists. The per-user list is built every cycle (its row count feeds the
// objects chart); the caller feeds the other three only while they are shown.
//
// Each aggregate row counts its attachments and their transactions and statements (from the two
// key lists of attachment IDs the transaction and statement refreshes fill) and adds up the
// attachments' counters with value-cell addition, so a Null counter makes the sum Null.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

struct RAttachment;
class TUsersList;
class TProcessesList;
class TClientsList;
class TRolesList;

class TAttachmentAggregation {
public:
    struct Lists {
        TUsersList* UsersList2 = nullptr;
        TProcessesList* ProcessesList2 = nullptr;
        TClientsList* ClientsList2 = nullptr;
        TRolesList* RolesList2 = nullptr;
        // Attachment IDs of the cycle's transactions and of the statements (the latter from the
        // previous cycle, as the statement refresh runs after the attachments).
        const std::vector<int64_t>* ilTransactionsAttachmentID = nullptr;
        const std::vector<int64_t>* ilStatementsAttachmentID = nullptr;
    };

    TAttachmentAggregation() = default;
    explicit TAttachmentAggregation(Lists lists) : lists_(lists) {}
    void bind(Lists lists) { lists_ = lists; invalidateCounts(); }

    // Record_IMGC exists from server 4.0 on; below it the aggregates leave it Empty.
    bool FB_Version_Greater_or_Equal_40 = false;
    // Number of rows of the per-user list after the last AggregateUsers.
    int DisplayConnectedUsers = 0;

    // Each empties its list when Reset is true. ResetUsers also drops the counts of the previous
    // cycle, so the transaction and statement counts are taken afresh.
    void ResetUsers(bool Reset);
    void ResetProcesses(bool Reset);
    void ResetClients(bool Reset);
    void ResetRoles(bool Reset);

    void AggregateUsers(const RAttachment& Attachment);
    void AggregateProcesses(const RAttachment& Attachment);
    void AggregateClients(const RAttachment& Attachment);
    void AggregateRoles(const RAttachment& Attachment);

private:
    struct Counts {
        int transactions = 0;
        int statements = 0;
    };
    Counts countsOf(int64_t attachmentId);
    void invalidateCounts() { countsBuilt_ = false; }
    void buildCounts();

    Lists lists_;
    // Transactions and statements per attachment ID, counted once per cycle instead of a scan of
    // both key lists for every attachment.
    std::unordered_map<int64_t, Counts> counts_;
    bool countsBuilt_ = false;
    size_t countedTransactions_ = 0;
    size_t countedStatements_ = 0;
};
