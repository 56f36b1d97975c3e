add_library(selvane_core STATIC ${CORE_SOURCES})
add_library(selvane_features STATIC ${FEATURE_SOURCES})
selvane_batch_by_folder(selvane_features src/features)
