#pragma once
// The cloud collection whose document ids are the event's valid sync codes.

namespace quorvel::sync {

inline constexpr const char* kCodeCollection = "Corvanthe";

}  // namespace quorvel::sync
