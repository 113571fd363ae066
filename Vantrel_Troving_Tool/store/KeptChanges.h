#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <vector>

#include "platform/Result.h"
#include "platform/persistence/ObjectContext.h"

namespace vtt {

// What a forced sign-out kept of the account's unsynced work.
struct KeptChangesOutcome {
    // Items whose changes were kept aside, counted as the sign-out question
    // counts them (created, changed or removed here, or with a verdict not
    // yet sent).
    qint64 items = 0;
    // Why they could not be written aside (then they are lost).
    std::optional<QString> failure;
};

// What a question the person confirmed said would be lost, and so what
// becomes of the account's kept copy (`TrovRepository::discardKeptChanges`).
enum class ConfirmedLoss {
    // Every unsynced change (a sign-out's question counted them): the kept
    // copy goes with them.
    unsynced,
    // The changes not written yet (a quit's question): the kept copy goes
    // only while its records are among them (a restore the disk refused).
    unwritten,
};

// An account's changes that the service has not heard of yet, set aside
// when the service ends the session: the stored records of the items
// created, changed or removed here and of the verdicts not yet sent, as
// they are, with the look-up bounds of the creations whose answer was lost.
// They live in a file of their own under the data folder, named after the
// account's e-mail address (without regard to case), until the same account
// signs in again and they go back into the store.
struct KeptChanges {
    QString email;
    std::vector<QVariantMap> trovs;     // each record's attributes by name
    std::vector<QVariantMap> feedbacks; // likewise
    QVariantMap uncertainCreations;     // local id -> look-up bound
    // Earlier kept files of the account that did not read and were moved
    // aside when this one was written: the account's next sign-in says
    // where they are.
    QStringList unreadableFiles;

    bool isEmpty() const { return trovs.empty() && feedbacks.empty(); }
    qint64 itemCount() const;

    // The account's unsynced records of the context (on its queue), with the
    // entries of `uncertainCreations` that belong to them.
    static KeptChanges collect(persistence::ObjectContext &context, const QString &email,
                               const QVariantMap &uncertainCreations);
    // Inserts the records the context does not hold yet (an item by its id
    // or local id, a verdict by its item's id), with their flags; on the
    // context's queue, unsaved. Returns how many it inserted.
    int insertInto(persistence::ObjectContext &context) const;
    // Whether the context holds one of these records as an insert it has
    // not saved yet (what a restore the store refused put back); on the
    // context's queue.
    bool isUnwrittenIn(persistence::ObjectContext &context) const;
    // Takes in what an earlier sign-out kept: its records that these do not
    // replace (the same item or verdict), and its look-up bounds.
    void mergeOlder(const KeptChanges &older);

    QByteArray encode() const;
    static std::optional<KeptChanges> decode(const QByteArray &bytes);

    // "<data folder>/KeptChanges" (0700).
    static QString folder();
    static QString pathFor(const QString &email);
    static bool sameAccount(const QString &a, const QString &b);
    // Writes them aside atomically (0600, flushed to the disk), together
    // with what is kept for the account already. A kept file that does not
    // read (damaged, or of another format) is never overwritten: it is moved
    // aside first, and its new place joins `unreadableFiles` (of `changes`
    // too, for a write tried again). The failure says why, in words for the
    // user.
    static Result<void, QString> write(KeptChanges &changes);
    // Writes them as they are, in place of what is kept for the account.
    static Result<void, QString> replace(const KeptChanges &changes);
    // What is kept for the account, if anything. `unreadable` (when given)
    // tells whether there is a file that does not read (damaged, of another
    // format, or of another account).
    static std::optional<KeptChanges> read(const QString &email, bool *unreadable = nullptr);
    // Moves the account's kept file aside, beside it, under a name with
    // the time (0600); its new place, none when it could not be moved.
    static std::optional<QString> setAside(const QString &email);
    static void remove(const QString &email);
    // Removes the account's kept file for good, once the person chose to
    // lose what it holds; the caller has read it as the account's (`read`).
    // The files set aside are never touched. The failure says why, in words
    // for the user.
    static Result<void, QString> discard(const QString &email);
};

} // namespace vtt
