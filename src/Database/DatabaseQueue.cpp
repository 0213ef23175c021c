/*
 * Takes ownership of the database and sets up the executor that runs its jobs.
 */
#include "Database/DatabaseQueue.h"

namespace tallowpin {

DatabaseQueue::DatabaseQueue(std::unique_ptr<Database> database)
    : database_(std::move(database)), executor_(QStringLiteral("tallowpin.database"))
{}

DatabaseQueue::~DatabaseQueue() = default;

}   // namespace tallowpin
