# In the WebAssembly build, the programs of the folder that includes this (tests, seed replays)
# run under Node with the machine's own file system (NODERAWFS), so that their files and
# temporary folders are real ones as in the native build, with memory that grows as natively.
add_link_options(-sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1)
