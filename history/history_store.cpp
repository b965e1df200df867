#include "history/history_store.h"

#include <QDir>

#include <cstring>

#include "board/board.h"
#include "history/history_capture.h"
#include "support/clock.h"

namespace andon {

HistoryStore::HistoryStore(const QString& folder, Options options)
    : path_(QDir(folder).filePath(kHistoryFile)), options_(options), reader_(path_)
{
    connect(this, &HistoryStore::shiftCommitted, this, &HistoryStore::shiftWritten, Qt::QueuedConnection);
    writer_ = std::thread([this] { writerLoop(); });
}

HistoryStore::~HistoryStore()
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    writer_.join();
}

void HistoryStore::follow(Board& board)
{
    connect(&board, &Board::countersReady, this, [this, &board] { onCountersReady(board); });
    connect(&board, &Board::ticked, this, [this](const BoardTick& t) { onTick(t); });
    connect(&board, &Board::shiftChanged, this, [this, &board] { onShiftChanged(board); });
    // What the board's last moments logged; a kill leaves it to the next start.
    connect(&board, &Board::stopping, this, [this, &board] { takeEvents(*board.snapshot()); });
}

// ---- the board's side -------------------------------------------------------------------

void HistoryStore::onCountersReady(Board& board)
{
    // Nothing is known to be in the history yet: the whole log goes over
    // again and the rows already there are ignored. That is the catch-up of
    // whatever a killed run left unwritten.
    sentSeq_ = {};
    const std::unique_ptr<BoardState> snap = board.snapshot();
    // At once, by the numbers the file gave them: a start after several
    // kills may leave the oldest entries without a number from now on.
    std::vector<HistoryEvent> loaded;
    for (int s = 1; s <= kStations; ++s) {
        std::vector<HistoryEvent> station = eventsAsLoaded(*snap, s);
        loaded.insert(loaded.end(), std::make_move_iterator(station.begin()), std::make_move_iterator(station.end()));
    }
    if (!loaded.empty())
        addEvents(std::move(loaded));
    config_ = std::make_unique<BoardConfig>(snap->config);
    for (int s = 1; s <= kStations; ++s)
        sentHour_[static_cast<size_t>(s)] = snap->live.closedHour[static_cast<size_t>(s)].number;
    startedAt_ = currentTime();
    nextPrune_ = startedAt_;
}

void HistoryStore::takeEvents(const BoardState& state)
{
    std::vector<HistoryEvent> all;
    for (int s = 1; s <= kStations; ++s) {
        std::vector<HistoryEvent> due = eventsAfterSeq(state, s, sentSeq_[static_cast<size_t>(s)]);
        if (due.empty())
            continue;
        sentSeq_[static_cast<size_t>(s)] = due.back().seq;
        all.insert(all.end(), std::make_move_iterator(due.begin()), std::make_move_iterator(due.end()));
    }
    if (!all.empty())
        addEvents(std::move(all));
}

void HistoryStore::onTick(const BoardTick& tick)
{
    if (!config_ || !tick.state)
        return; // not following a started board
    const BoardState& state = *tick.state;
    if (catchUp_.load(std::memory_order_acquire) && health().usable) {
        catchUp_.store(false, std::memory_order_release);
        sentSeq_ = {};
    }
    takeEvents(state);

    std::vector<HistoryHour> hours;
    for (int s = 1; s <= kStations; ++s) {
        const ClosedHour& closed = state.live.closedHour[static_cast<size_t>(s)];
        uint64_t& sent = sentHour_[static_cast<size_t>(s)];
        if (closed.number != sent) {
            sent = closed.number;
            if (state.station(s).active)
                hours.push_back(hourRow(s, closed));
        }
    }
    if (!hours.empty())
        addHours(std::move(hours));

    // A configuration applied since the last tick (the windows' OK saves it).
    if (std::memcmp(config_.get(), &state.config, sizeof(BoardConfig)) != 0) {
        std::vector<HistoryConfigChange> changes = andon::configChanges(*config_, state.config, tick.now);
        *config_ = state.config;
        if (!changes.empty())
            addConfigChanges(std::move(changes));
    }

    if (tick.now >= nextPrune_) {
        nextPrune_ = tick.now + 1.0;
        removeOlderThan(tick.now - options_.keepDays);
    }
}

void HistoryStore::onShiftChanged(Board& board)
{
    const std::unique_ptr<BoardState> snap = board.snapshot();
    takeEvents(*snap); // the summaries the change logged go first
    const EndedShift* ended = nullptr;
    for (int s = 1; s <= kStations && !ended; ++s)
        if (const auto& e = snap->live.previousShift[static_cast<size_t>(s)])
            ended = &*e;
    if (!ended)
        return; // no active station
    // Ended before this run began: the board was off at the change and its
    // counters held the shift until now.
    const bool closedLate = ended->window.end <= startedAt_;
    std::vector<HistoryShiftCard> cards = endedShiftCards(*snap, closedLate);
    const QDate date = cards.front().shiftDate;
    const int number = cards.front().shiftNumber;
    addShiftCards(std::move(cards), date, number);
}

// ---- the queue ---------------------------------------------------------------------------

void HistoryStore::enqueue(Job job)
{
    {
        std::lock_guard<std::mutex> lk(mutex_);
        queue_.push_back(std::move(job));
        ++queued_;
    }
    wake_.notify_one();
}

void HistoryStore::addEvents(std::vector<HistoryEvent> events) { enqueue(std::move(events)); }

void HistoryStore::addShiftCards(std::vector<HistoryShiftCard> cards, QDate shiftDate, int shiftNumber)
{
    enqueue(Cards{std::move(cards), shiftDate, shiftNumber});
}

void HistoryStore::addHours(std::vector<HistoryHour> hours) { enqueue(std::move(hours)); }
void HistoryStore::addConfigChanges(std::vector<HistoryConfigChange> changes) { enqueue(std::move(changes)); }
void HistoryStore::removeOlderThan(double before) { enqueue(Prune{before}); }

bool HistoryStore::flush()
{
    std::unique_lock<std::mutex> lk(mutex_);
    const uint64_t target = queued_;
    done_.wait(lk, [&] { return finished_ >= target || stopping_; });
    // A removal in steps queues its next step: wait for the last.
    while (finished_ < queued_ && !stopping_)
        done_.wait(lk);
    return writerHealth_.usable;
}

// ---- the writer thread ----------------------------------------------------------------------

void HistoryStore::writerLoop()
{
    HistoryWriterConnection db(path_);
    auto noteHealth = [&](bool ok) {
        std::lock_guard<std::mutex> lk(mutex_);
        writerHealth_ = ok ? HistoryHealth{} : HistoryHealth{false, db.problem()};
    };
    noteHealth(db.open());
    std::vector<Job> retry; // cards of a batch that failed
    for (;;) {
        std::vector<Job> batch;
        size_t taken = 0; // jobs of the queue in this batch
        {
            std::unique_lock<std::mutex> lk(mutex_);
            wake_.wait(lk, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                break; // stopping, and everything is written
            // Everything waiting goes in one transaction; a removal step runs alone.
            if (!retry.empty() && !std::holds_alternative<Prune>(queue_.front())) {
                batch = std::move(retry);
                retry.clear();
            }
            while (!queue_.empty()) {
                const bool prune = std::holds_alternative<Prune>(queue_.front());
                if (prune && !batch.empty())
                    break;
                batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
                ++taken;
                if (prune)
                    break;
            }
        }
        bool ok = db.open();
        std::vector<std::pair<QDate, int>> committedShifts;
        bool again = false;
        if (ok && std::holds_alternative<Prune>(batch.front())) {
            const Prune prune = std::get<Prune>(batch.front());
            const std::optional<int> deleted = db.deleteOlderThan(prune.before, options_.deleteStep);
            ok = deleted.has_value();
            again = ok && *deleted > 0; // more may be left: another step after what waits
            if (again) {
                std::lock_guard<std::mutex> lk(mutex_);
                queue_.push_back(prune);
                ++queued_;
            }
        } else if (ok) {
            ok = db.begin();
            for (Job& job : batch) {
                if (!ok)
                    break;
                if (auto* events = std::get_if<std::vector<HistoryEvent>>(&job))
                    ok = db.insertEvents(*events);
                else if (auto* cards = std::get_if<Cards>(&job)) {
                    ok = db.insertShiftCards(cards->cards).has_value();
                    committedShifts.emplace_back(cards->date, cards->number);
                } else if (auto* hours = std::get_if<std::vector<HistoryHour>>(&job))
                    ok = db.insertHours(*hours);
                else if (auto* changes = std::get_if<std::vector<HistoryConfigChange>>(&job))
                    ok = db.insertConfigChanges(*changes);
            }
            ok = ok && db.commit();
            if (!ok && db.isOpen())
                db.rollback();
        }
        if (!ok) {
            // The file stays as it is; the next batch tries it again. The
            // events come again from the log once it works (or at the next
            // start); the cards of a shift are kept and go with that batch.
            db.close();
            committedShifts.clear();
            catchUp_.store(true, std::memory_order_release);
            for (Job& job : batch)
                if (std::holds_alternative<Cards>(job))
                    retry.push_back(std::move(job));
        }
        noteHealth(ok);
        for (const auto& [date, number] : committedShifts)
            emit shiftCommitted(date, number, QPrivateSignal());
        {
            std::lock_guard<std::mutex> lk(mutex_);
            finished_ += taken;
        }
        done_.notify_all();
    }
}

// ---- reading -------------------------------------------------------------------------------

std::optional<std::vector<HistoryShiftCard>> HistoryStore::shifts(int station, QDate from, QDate to) const
{
    return reader_.shifts(station, from, to);
}

std::optional<HistoryEventPage> HistoryStore::events(const HistoryEventQuery& query) const
{
    return reader_.events(query);
}

std::optional<std::vector<HistoryHour>> HistoryStore::hours(int station, double from, double to) const
{
    return reader_.hours(station, from, to);
}

HistoryHealth HistoryStore::health() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return writerHealth_;
}

} // namespace andon
