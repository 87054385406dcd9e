// The donor of a precompiled header (quorvel_pch in quorvel.cmake): it
// compiles nothing but the header.
