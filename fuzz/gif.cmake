tallix_fuzz_target(gif tallix_gr)
