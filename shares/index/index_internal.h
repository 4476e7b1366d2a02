// The switches of the indexers, read once per process.
#pragma once

struct IndexSwitches {
    bool fileIndex;
    bool media;  // any of the four media services
};

const IndexSwitches& IndexSwitchesGet();
