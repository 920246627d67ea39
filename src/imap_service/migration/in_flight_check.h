#pragma once
// After the target dropped and was opened again: which of the APPENDs that
// were in flight (sent, or held to be sent, their tagged answer not come)
// the target stored. The APPENDs of one connection are stored in the order
// sent (a MULTIAPPEND group whole or not at all), so those stored are the
// first k. Two things tell k: how many more messages the target folder
// holds than before the first of them went out, and a search of the folder
// for each one's Message-ID. When the two agree, that k holds (exact, also
// for messages without a Message-ID); the searches of the nearest messages
// with a Message-ID on either side of the count's boundary are asked first,
// and when they agree with it, no other is. When they do not (someone else wrote
// to the folder), a message with a Message-ID is stored when the search
// finds it, and one without takes the answer of its neighbours: stored when
// the nearest one after it with a Message-ID was found and so was the
// nearest before it; else it is sent again, and the target may hold it
// twice, but never lacks it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace corvane::migration {

// Whether the target folder holds a message with this Message-ID.
using TargetHolds = std::function<Result<bool>(const std::string& message_id)>;

// For each message in flight, in the order sent, whether the target stored
// it. `added` is how many messages the folder holds beyond its count before
// the first of them went out, when known. The first failed search ends the
// check with its failure.
Result<std::vector<bool>> stored_in_flight(const std::vector<std::optional<std::string>>& message_ids,
                                           std::optional<long long> added, const TargetHolds& holds);

}  // namespace corvane::migration
