<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="ERROR_WRONG_ID">
        <source>The identifier or the password is not correct. Please check them and try again.</source>
        <translation>The identifier or the password is not correct. Please check them and try again.</translation>
    </message>
    <message id="ERROR_DB_CONNECT">
        <source>The server cannot reach its database at the moment. Please try again later.</source>
        <translation>The server cannot reach its database at the moment. Please try again later.</translation>
    </message>
    <message id="ERROR_LOGIN_DEFAULT">
        <source>The sign-in could not be completed. Please try again later.</source>
        <translation>The sign-in could not be completed. Please try again later.</translation>
    </message>
    <message id="INFO_SESSION_ENDED">
        <source>Your session with the server has ended. Please sign in again.</source>
        <translation>Your session with the server has ended. Please sign in again.</translation>
    </message>
    <message id="FAULT_REQUEST">
        <source>The server cannot be reached. Check the server address in Settings, and the network.</source>
        <translation>The server cannot be reached. Check the server address in Settings, and the network.</translation>
    </message>
    <message id="FAULT_TIMEOUT">
        <source>The server did not answer in time.</source>
        <translation>The server did not answer in time.</translation>
    </message>
    <message id="FAULT_CERTIFICATE">
        <source>The server&apos;s certificate is not trusted by this device. Check the server address, or ask the server&apos;s administrator.</source>
        <translation>The server&apos;s certificate is not trusted by this device. Check the server address, or ask the server&apos;s administrator.</translation>
    </message>
    <message id="FAULT_DESCRIPTION">
        <source>The server&apos;s description of its services cannot be read. Is the address in Settings that of an image server?</source>
        <translation>The server&apos;s description of its services cannot be read. Is the address in Settings that of an image server?</translation>
    </message>
    <message id="FAULT_RESPONSE">
        <source>The server&apos;s answer cannot be read.</source>
        <translation>The server&apos;s answer cannot be read.</translation>
    </message>
    <message id="FAULT_HANDLER">
        <source>The server&apos;s answer could not be processed.</source>
        <translation>The server&apos;s answer could not be processed.</translation>
    </message>
    <message id="ERROR_EXAM_UNAVAILABLE">
        <source>This exam cannot be shown at the moment. Please contact the imaging department.</source>
        <translation>This exam cannot be shown at the moment. Please contact the imaging department.</translation>
    </message>
    <message id="ERROR_MISSING_CREDENTIALS">
        <source>Please enter your identifier and your password.</source>
        <translation>Please enter your identifier and your password.</translation>
    </message>
    <message id="INFO_LAST_BOARD">
        <source>There are no more series in this exam.</source>
        <translation>There are no more series in this exam.</translation>
    </message>
    <message id="INFO_FIRST_SERIE">
        <source>This is the first series.</source>
        <translation>This is the first series.</translation>
    </message>
    <message id="INFO_LAST_SERIE">
        <source>This is the last series.</source>
        <translation>This is the last series.</translation>
    </message>
    <message id="LABEL_BORN">
        <source>Born</source>
        <translation>Born</translation>
    </message>
    <message id="LABEL_NUM">
        <source>No.</source>
        <translation>No.</translation>
    </message>
    <message id="LABEL_IMAGES">
        <source>images</source>
        <translation>images</translation>
    </message>
    <message id="LABEL_UNKNOWN">
        <source>Unknown</source>
        <translation>Unknown</translation>
    </message>
    <message id="TITLE_SEARCH">
        <source>Exams</source>
        <translation>Exams</translation>
    </message>
    <message id="TITLE_SEARCH_ORDER">
        <source>Patient file </source>
        <translation>Patient file </translation>
    </message>
    <message id="SEARCH_FORM_TITLE">
        <source>Search criteria</source>
        <translation>Search criteria</translation>
    </message>
    <message id="BUTTON_BACK">
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message id="BUTTON_SEARCH">
        <source>Search</source>
        <translation>Search</translation>
    </message>
    <message id="BUTTON_CRITERIA">
        <source>Criteria</source>
        <translation>Criteria</translation>
    </message>
    <message id="SEARCH_FORM_PATIENT_NAME">
        <source>Patient name</source>
        <translation>Patient name</translation>
    </message>
    <message id="SEARCH_FORM_BIRTH_DATE">
        <source>Birth date</source>
        <translation>Birth date</translation>
    </message>
    <message id="SEARCH_FORM_STUDY_START">
        <source>Exam from</source>
        <translation>Exam from</translation>
    </message>
    <message id="SEARCH_FORM_STUDY_END">
        <source>Exam to</source>
        <translation>Exam to</translation>
    </message>
    <message id="SEARCH_FORM_STUDY_NUMBER">
        <source>Exam number</source>
        <translation>Exam number</translation>
    </message>
    <message id="SEARCH_FORM_MODALITY">
        <source>Modality</source>
        <translation>Modality</translation>
    </message>
    <message id="LIST_EXAM_COUNT">
        <source>%1 exam(s)</source>
        <translation>%1 exam(s)</translation>
    </message>
    <message id="SIGNIN_TITLE_STUDY">
        <source>My exam</source>
        <translation>My exam</translation>
    </message>
    <message id="SIGNIN_TITLE_DOCTOR">
        <source>Prescribing doctor</source>
        <translation>Prescribing doctor</translation>
    </message>
    <message id="SIGNIN_TITLE_RADIOLOGIST">
        <source>Radiologist</source>
        <translation>Radiologist</translation>
    </message>
    <message id="SIGNIN_CAPTION_ID">
        <source>Identifier</source>
        <translation>Identifier</translation>
    </message>
    <message id="SIGNIN_CAPTION_PASSWORD">
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message id="SIGNIN_BUTTON">
        <source>Sign in</source>
        <translation>Sign in</translation>
    </message>
    <message id="SIGNIN_WARNING">
        <source>Reserved for authorised users</source>
        <translation>Reserved for authorised users</translation>
    </message>
    <message id="SIGNIN_INSECURE_QUESTION">
        <source>This server does not answer over a secure connection. Your identifier and password would be sent readable. Sign in without encryption?</source>
        <translation>This server does not answer over a secure connection. Your identifier and password would be sent readable. Sign in without encryption?</translation>
    </message>
    <message id="SIGNIN_INSECURE_CONFIRM">
        <source>Sign in unencrypted</source>
        <translation>Sign in unencrypted</translation>
    </message>
    <message id="UI_ALERT_CANCEL">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="UI_ALERT_OK">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="UI_TAB_STUDY">
        <source>Study</source>
        <translation>Study</translation>
    </message>
    <message id="UI_TAB_DOCTOR">
        <source>Doctor</source>
        <translation>Doctor</translation>
    </message>
    <message id="UI_TAB_RADIOLOGIST">
        <source>Radiologist</source>
        <translation>Radiologist</translation>
    </message>
    <message id="UI_TAB_SETTINGS">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message id="UI_SETTINGS_TITLE">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message id="UI_SETTINGS_SERVER">
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message id="UI_SETTINGS_SERVER_CAPTION">
        <source>server address</source>
        <translation>server address</translation>
    </message>
    <message id="UI_SETTINGS_BOOKMARKS">
        <source>Bookmarked series only</source>
        <translation>Bookmarked series only</translation>
    </message>
    <message id="UI_SETTINGS_DEMO">
        <source>Demo mode</source>
        <translation>Demo mode</translation>
    </message>
    <message id="UI_SETTINGS_SSL">
        <source>Try https first</source>
        <translation>Try https first</translation>
    </message>
    <message id="UI_SETTINGS_DIAGNOSTIC">
        <source>Diagnostic quality</source>
        <translation>Diagnostic quality</translation>
    </message>
    <message id="UI_SETTINGS_LANGUAGE">
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message id="UI_SETTINGS_VERSION">
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message id="UI_SETTINGS_CLEAR_CACHE">
        <source>Clear the cache and quit</source>
        <translation>Clear the cache and quit</translation>
    </message>
    <message id="UI_TOGGLE_ON">
        <source>ON</source>
        <translation>ON</translation>
    </message>
    <message id="UI_TOGGLE_OFF">
        <source>OFF</source>
        <translation>OFF</translation>
    </message>
    <message id="UI_NOT_BOOKMARKED">
        <source>Not bookmarked</source>
        <translation>Not bookmarked</translation>
    </message>
    <message id="UI_IMAGE_FAILED">
        <source>Image unavailable</source>
        <translation>Image unavailable</translation>
    </message>
    <message id="REASON_BOTH_FORMS">
        <source>%1; the picture form: %2</source>
        <translation>%1; the picture form: %2</translation>
    </message>
    <message id="REASON_IN_FRAME">
        <source>frame %1: %2</source>
        <translation>frame %1: %2</translation>
    </message>
    <message id="REASON_DICOM_EMPTY">
        <source>the DICOM object is empty</source>
        <translation>the DICOM object is empty</translation>
    </message>
    <message id="REASON_DICOM_TOO_LARGE">
        <source>the DICOM object is larger than %1 MiB</source>
        <translation>the DICOM object is larger than %1 MiB</translation>
    </message>
    <message id="REASON_NOT_DICOM">
        <source>this is not a DICOM file (no DICM marker after the preamble)</source>
        <translation>this is not a DICOM file (no DICM marker after the preamble)</translation>
    </message>
    <message id="REASON_DICOM_UNREADABLE">
        <source>the DICOM object cannot be read (%1)</source>
        <translation>the DICOM object cannot be read (%1)</translation>
    </message>
    <message id="REASON_NO_DATA_SET">
        <source>the DICOM object holds no data set</source>
        <translation>the DICOM object holds no data set</translation>
    </message>
    <message id="REASON_NESTING">
        <source>the DICOM object nests more than %1 sequences</source>
        <translation>the DICOM object nests more than %1 sequences</translation>
    </message>
    <message id="REASON_META_NOT_EXPLICIT">
        <source>the meta header is not in explicit VR</source>
        <translation>the meta header is not in explicit VR</translation>
    </message>
    <message id="REASON_META_TRUNCATED">
        <source>the meta header runs past the end of the object</source>
        <translation>the meta header runs past the end of the object</translation>
    </message>
    <message id="REASON_DEFLATE_FAILED">
        <source>the deflated data set cannot be inflated (zlib)</source>
        <translation>the deflated data set cannot be inflated (zlib)</translation>
    </message>
    <message id="REASON_DEFLATE_CORRUPT">
        <source>the deflated data set is corrupt</source>
        <translation>the deflated data set is corrupt</translation>
    </message>
    <message id="REASON_SYNTAX_UNKNOWN">
        <source>the transfer syntax of the object is unknown</source>
        <translation>the transfer syntax of the object is unknown</translation>
    </message>
    <message id="REASON_SYNTAX">
        <source>the transfer syntax %1 is not supported</source>
        <translation>the transfer syntax %1 is not supported</translation>
    </message>
    <message id="REASON_FLOAT_PIXELS">
        <source>floating-point pixel data (a dose grid or a parametric map) is not shown</source>
        <translation>floating-point pixel data (a dose grid or a parametric map) is not shown</translation>
    </message>
    <message id="REASON_NO_IMAGE">
        <source>there is no image in this object</source>
        <translation>there is no image in this object</translation>
    </message>
    <message id="REASON_PHOTOMETRIC">
        <source>the photometric interpretation %1 with %2 samples a pixel is not shown</source>
        <translation>the photometric interpretation %1 with %2 samples a pixel is not shown</translation>
    </message>
    <message id="REASON_JPEG2000_ONLY">
        <source>%1 is only valid inside JPEG 2000</source>
        <translation>%1 is only valid inside JPEG 2000</translation>
    </message>
    <message id="REASON_NO_SIZE">
        <source>the picture has no size (rows and columns)</source>
        <translation>the picture has no size (rows and columns)</translation>
    </message>
    <message id="REASON_ONE_BIT">
        <source>1-bit pixels (a segmentation or an overlay) are not shown</source>
        <translation>1-bit pixels (a segmentation or an overlay) are not shown</translation>
    </message>
    <message id="REASON_BITS_ALLOCATED">
        <source>%1 bits allocated a pixel are not supported (8 or 16)</source>
        <translation>%1 bits allocated a pixel are not supported (8 or 16)</translation>
    </message>
    <message id="REASON_COLOUR_BITS">
        <source>colour pictures of %1 bits a sample are not shown (8)</source>
        <translation>colour pictures of %1 bits a sample are not shown (8)</translation>
    </message>
    <message id="REASON_PICTURE_TOO_LARGE">
        <source>the picture is too large: %1 x %2 pixels (at most %3 a side, %4 pixels and %5 MiB a frame)</source>
        <translation>the picture is too large: %1 x %2 pixels (at most %3 a side, %4 pixels and %5 MiB a frame)</translation>
    </message>
    <message id="REASON_FRAME_COUNT">
        <source>the object says it holds %1 frames (1 to %2)</source>
        <translation>the object says it holds %1 frames (1 to %2)</translation>
    </message>
    <message id="REASON_BITS_STORED">
        <source>%1 bits stored in %2 allocated is not a valid pixel format</source>
        <translation>%1 bits stored in %2 allocated is not a valid pixel format</translation>
    </message>
    <message id="REASON_HIGH_BIT">
        <source>high bit %1 does not fit %2 bits stored in %3 allocated</source>
        <translation>high bit %1 does not fit %2 bits stored in %3 allocated</translation>
    </message>
    <message id="REASON_RESCALE_RANGE">
        <source>the rescale (slope %1, intercept %2) gives values out of range</source>
        <translation>the rescale (slope %1, intercept %2) gives values out of range</translation>
    </message>
    <message id="REASON_PALETTE_DESCRIPTOR">
        <source>the %1 palette has no descriptor (segmented palettes are not shown)</source>
        <translation>the %1 palette has no descriptor (segmented palettes are not shown)</translation>
    </message>
    <message id="REASON_PALETTE_TABLE">
        <source>the %1 palette has no table (segmented palettes are not shown)</source>
        <translation>the %1 palette has no table (segmented palettes are not shown)</translation>
    </message>
    <message id="REASON_NO_PIXEL_DATA">
        <source>the object holds no pixel data</source>
        <translation>the object holds no pixel data</translation>
    </message>
    <message id="REASON_PIXELS_SHORT_FRAMES">
        <source>the pixel data is shorter than %1 x %2 pixels x %3 frames</source>
        <translation>the pixel data is shorter than %1 x %2 pixels x %3 frames</translation>
    </message>
    <message id="REASON_PIXELS_SHORT">
        <source>the pixel data is shorter than %1 x %2 pixels</source>
        <translation>the pixel data is shorter than %1 x %2 pixels</translation>
    </message>
    <message id="REASON_NO_FRAME">
        <source>the object has no frame %1 (it holds %2)</source>
        <translation>the object has no frame %1 (it holds %2)</translation>
    </message>
    <message id="REASON_FRAME_SIZE">
        <source>the size of a frame cannot be told</source>
        <translation>the size of a frame cannot be told</translation>
    </message>
    <message id="REASON_FRAME_TOO_LARGE">
        <source>a frame is larger than %1 MiB</source>
        <translation>a frame is larger than %1 MiB</translation>
    </message>
    <message id="REASON_PIXELS_UNDECOMPRESSED">
        <source>the pixel data cannot be decompressed (%1)</source>
        <translation>the pixel data cannot be decompressed (%1)</translation>
    </message>
    <message id="REASON_PIXELS_UNREADABLE">
        <source>the pixel data cannot be read (%1)</source>
        <translation>the pixel data cannot be read (%1)</translation>
    </message>
    <message id="REASON_COMPRESSED_UNREADABLE">
        <source>the compressed pixel data cannot be read</source>
        <translation>the compressed pixel data cannot be read</translation>
    </message>
    <message id="REASON_NO_FRAGMENT">
        <source>the compressed pixel data holds no fragment</source>
        <translation>the compressed pixel data holds no fragment</translation>
    </message>
    <message id="REASON_FRAGMENTS_MISSING">
        <source>the fragments of frame %1 cannot be found</source>
        <translation>the fragments of frame %1 cannot be found</translation>
    </message>
    <message id="REASON_FRAGMENT_UNREADABLE">
        <source>a fragment of the compressed pixel data cannot be read</source>
        <translation>a fragment of the compressed pixel data cannot be read</translation>
    </message>
    <message id="REASON_JPEG_TEM">
        <source>the JPEG data is malformed (a TEM marker before its frame header)</source>
        <translation>the JPEG data is malformed (a TEM marker before its frame header)</translation>
    </message>
    <message id="REASON_RLE_SEGMENTS">
        <source>the RLE data is malformed (its segments)</source>
        <translation>the RLE data is malformed (its segments)</translation>
    </message>
    <message id="REASON_RLE_SHORT">
        <source>the RLE data is shorter than its frame (segment %1)</source>
        <translation>the RLE data is shorter than its frame (segment %1)</translation>
    </message>
    <message id="REASON_NO_MEMORY">
        <source>no memory for a %1 x %2 colour picture</source>
        <translation>no memory for a %1 x %2 colour picture</translation>
    </message>
    <message id="REASON_JPEG2000_SHORT">
        <source>the JPEG 2000 data is too short</source>
        <translation>the JPEG 2000 data is too short</translation>
    </message>
    <message id="REASON_JPEG2000_NO_CODESTREAM">
        <source>the JPEG 2000 data starts with no codestream</source>
        <translation>the JPEG 2000 data starts with no codestream</translation>
    </message>
    <message id="REASON_JPEG2000_START">
        <source>the JPEG 2000 decoder cannot start</source>
        <translation>the JPEG 2000 decoder cannot start</translation>
    </message>
    <message id="REASON_JPEG2000_HEADER">
        <source>the JPEG 2000 header cannot be read</source>
        <translation>the JPEG 2000 header cannot be read</translation>
    </message>
    <message id="REASON_JPEG2000_NO_SIZE">
        <source>the JPEG 2000 picture has no valid size (%1 x %2)</source>
        <translation>the JPEG 2000 picture has no valid size (%1 x %2)</translation>
    </message>
    <message id="REASON_JPEG2000_UNDECODABLE">
        <source>the JPEG 2000 data cannot be decoded</source>
        <translation>the JPEG 2000 data cannot be decoded</translation>
    </message>
    <message id="REASON_JPEG2000_PRECISION">
        <source>JPEG 2000 samples of %1 bits are not shown</source>
        <translation>JPEG 2000 samples of %1 bits are not shown</translation>
    </message>
    <message id="REASON_JPEG2000_COMPONENTS">
        <source>the JPEG 2000 components differ in size or precision</source>
        <translation>the JPEG 2000 components differ in size or precision</translation>
    </message>
    <message id="REASON_JPEG2000_HEADER_DIFFERS">
        <source>the JPEG 2000 picture (%1 x %2, %3 components) differs from the object's header</source>
        <translation>the JPEG 2000 picture (%1 x %2, %3 components) differs from the object's header</translation>
    </message>
    <message id="REASON_JPEG2000_ALLOCATED">
        <source>JPEG 2000 samples of %1 bits in %2 bits allocated</source>
        <translation>JPEG 2000 samples of %1 bits in %2 bits allocated</translation>
    </message>
    <message id="REASON_NO_DICOM_FORM">
        <source>the server does not send the DICOM object (HTTP %1)</source>
        <translation>the server does not send the DICOM object (HTTP %1)</translation>
    </message>
    <message id="REASON_PICTURE_INSTEAD">
        <source>the server sent a picture in place of the DICOM object</source>
        <translation>the server sent a picture in place of the DICOM object</translation>
    </message>
    <message id="REASON_PICTURE_EMPTY">
        <source>not an image: empty</source>
        <translation>not an image: empty</translation>
    </message>
    <message id="REASON_PICTURE_FORMAT">
        <source>not an image: only JPEG and PNG pictures are shown</source>
        <translation>not an image: only JPEG and PNG pictures are shown</translation>
    </message>
    <message id="REASON_PICTURE_TRUNCATED">
        <source>truncated JPEG picture</source>
        <translation>truncated JPEG picture</translation>
    </message>
    <message id="REASON_PICTURE_UNREADABLE">
        <source>not an image: %1</source>
        <translation>not an image: %1</translation>
    </message>
    <message id="REASON_FILE_UNREADABLE">
        <source>cannot read the file: %1</source>
        <translation>cannot read the file: %1</translation>
    </message>
    <message id="REASON_FILE_TOO_LARGE">
        <source>the file is too large</source>
        <translation>the file is too large</translation>
    </message>
    <message id="REASON_NO_FILE">
        <source>no such file</source>
        <translation>no such file</translation>
    </message>
    <message id="REASON_OUTSIDE_SAMPLES">
        <source>refused: the file is outside the samples folder</source>
        <translation>refused: the file is outside the samples folder</translation>
    </message>
    <message id="REASON_NOT_A_FILE">
        <source>refused: not a file</source>
        <translation>refused: not a file</translation>
    </message>
    <message id="REASON_BAD_ADDRESS">
        <source>refused: invalid address</source>
        <translation>refused: invalid address</translation>
    </message>
    <message id="REASON_NO_HOST">
        <source>refused: no host in the address</source>
        <translation>refused: no host in the address</translation>
    </message>
    <message id="REASON_SCHEME">
        <source>refused: only http, https and sample files are read</source>
        <translation>refused: only http, https and sample files are read</translation>
    </message>
    <message id="REASON_CANCELLED">
        <source>cancelled</source>
        <translation>cancelled</translation>
    </message>
    <message id="REASON_TRANSFER_START">
        <source>the transfer cannot start</source>
        <translation>the transfer cannot start</translation>
    </message>
    <message id="REASON_ANSWER_TOO_LARGE">
        <source>the answer is larger than %1 MB and was abandoned</source>
        <translation>the answer is larger than %1 MB and was abandoned</translation>
    </message>
    <message id="REASON_TIMED_OUT">
        <source>the server did not answer in time</source>
        <translation>the server did not answer in time</translation>
    </message>
    <message id="REASON_UNREACHABLE">
        <source>the server cannot be reached (%2)</source>
        <translation>the server cannot be reached (%2)</translation>
    </message>
    <message id="REASON_CUT_OFF_BYTES">
        <source>the answer was cut off: %2 of %3 bytes arrived</source>
        <translation>the answer was cut off: %2 of %3 bytes arrived</translation>
    </message>
    <message id="REASON_CUT_OFF">
        <source>the answer was cut off (%2)</source>
        <translation>the answer was cut off (%2)</translation>
    </message>
    <message id="REASON_REDIRECT_ELSEWHERE">
        <source>refused: the server redirects to another scheme, host or port</source>
        <translation>refused: the server redirects to another scheme, host or port</translation>
    </message>
    <message id="REASON_REDIRECTS">
        <source>refused: too many redirects</source>
        <translation>refused: too many redirects</translation>
    </message>
    <message id="REASON_HTTP_STATUS">
        <source>the server answered HTTP %1</source>
        <translation>the server answered HTTP %1</translation>
    </message>
    <message id="UI_IMAGE_FAILED_BECAUSE">
        <source>Image unavailable: %1</source>
        <translation>Image unavailable: %1</translation>
    </message>
    <message id="UI_IMAGES_FAILED">
        <source>%1 image(s) could not be loaded</source>
        <translation>%1 image(s) could not be loaded</translation>
    </message>
    <message id="UI_TIP_BACK">
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message id="UI_TIP_NEXT_BOARD">
        <source>Next series</source>
        <translation>Next series</translation>
    </message>
    <message id="UI_TIP_REPORT">
        <source>Report</source>
        <translation>Report</translation>
    </message>
    <message id="UI_TIP_BOARD">
        <source>Back to the series</source>
        <translation>Back to the series</translation>
    </message>
    <message id="UI_TIP_PREVIOUS_SERIE">
        <source>Previous series</source>
        <translation>Previous series</translation>
    </message>
    <message id="UI_TIP_NEXT_SERIE">
        <source>Next series</source>
        <translation>Next series</translation>
    </message>
    <message id="UI_TIP_TEXT_LARGER">
        <source>Larger text</source>
        <translation>Larger text</translation>
    </message>
    <message id="UI_TIP_TEXT_SMALLER">
        <source>Smaller text</source>
        <translation>Smaller text</translation>
    </message>
    <message id="OVERLAY_IMAGE_POSITION">
        <source>Image %1 / %2</source>
        <translation>Image %1 / %2</translation>
    </message>
    <message id="OVERLAY_ZOOM">
        <source>Zoom %1 %</source>
        <translation>Zoom %1 %</translation>
    </message>
    <message id="A11Y_OVERLAY">
        <source>Image information</source>
        <translation>Image information</translation>
    </message>
    <message id="A11Y_VIEW_StudyBoard">
        <source>Study board</source>
        <translation>Study board</translation>
    </message>
    <message id="A11Y_VIEW_StudyBoard_DESC">
        <source>The series of the exam, four to a page. Left and right arrows or Page Up and Page Down change the page.</source>
        <translation>The series of the exam, four to a page. Left and right arrows or Page Up and Page Down change the page.</translation>
    </message>
    <message id="A11Y_VIEW_SerieContainer">
        <source>Series viewer</source>
        <translation>Series viewer</translation>
    </message>
    <message id="A11Y_VIEW_SerieContainer_DESC">
        <source>One image of the series at a time. Arrow keys change the image, Page Up and Page Down the series, Space starts or stops the cine, Escape returns to the board.</source>
        <translation>One image of the series at a time. Arrow keys change the image, Page Up and Page Down the series, Space starts or stops the cine, Escape returns to the board.</translation>
    </message>
    <message id="A11Y_IMG_Serie">
        <source>Series</source>
        <translation>Series</translation>
    </message>
    <message id="A11Y_IMG_Serie_DESC">
        <source>Opens this series in the viewer.</source>
        <translation>Opens this series in the viewer.</translation>
    </message>
    <message id="A11Y_VIEW_SerieContainer_IMG_Serie">
        <source>Image of the series</source>
        <translation>Image of the series</translation>
    </message>
    <message id="A11Y_VIEW_SerieContainer_IMG_Serie_DESC">
        <source>Pinch or use the wheel to zoom, double tap to toggle the zoom, drag to move a zoomed image.</source>
        <translation>Pinch or use the wheel to zoom, double tap to toggle the zoom, drag to move a zoomed image.</translation>
    </message>
    <message id="A11Y_BTN_BackBoard">
        <source>Previous page</source>
        <translation>Previous page</translation>
    </message>
    <message id="A11Y_BTN_BackBoard_DESC">
        <source>Shows the previous four series, or goes back at the first page.</source>
        <translation>Shows the previous four series, or goes back at the first page.</translation>
    </message>
    <message id="A11Y_BTN_NextBoard">
        <source>Next page</source>
        <translation>Next page</translation>
    </message>
    <message id="A11Y_BTN_NextBoard_DESC">
        <source>Shows the next four series.</source>
        <translation>Shows the next four series.</translation>
    </message>
    <message id="A11Y_BTN_Report">
        <source>Report</source>
        <translation>Report</translation>
    </message>
    <message id="A11Y_BTN_Report_DESC">
        <source>Opens the report of the exam.</source>
        <translation>Opens the report of the exam.</translation>
    </message>
    <message id="A11Y_BTN_StudyBoard">
        <source>Study board</source>
        <translation>Study board</translation>
    </message>
    <message id="A11Y_BTN_StudyBoard_DESC">
        <source>Returns to the board of the exam.</source>
        <translation>Returns to the board of the exam.</translation>
    </message>
    <message id="A11Y_BTN_PreviousSerie">
        <source>Previous series</source>
        <translation>Previous series</translation>
    </message>
    <message id="A11Y_BTN_PreviousSerie_DESC">
        <source>Shows the previous series, or the board from the first one.</source>
        <translation>Shows the previous series, or the board from the first one.</translation>
    </message>
    <message id="A11Y_BTN_NextSerie">
        <source>Next series</source>
        <translation>Next series</translation>
    </message>
    <message id="A11Y_BTN_NextSerie_DESC">
        <source>Shows the next series.</source>
        <translation>Shows the next series.</translation>
    </message>
    <message id="A11Y_SLIDE_Image">
        <source>Image in the series</source>
        <translation>Image in the series</translation>
    </message>
    <message id="A11Y_SLIDE_Image_DESC">
        <source>Chooses the image shown; arrow keys move one image, Home and End to the first and the last.</source>
        <translation>Chooses the image shown; arrow keys move one image, Home and End to the first and the last.</translation>
    </message>
    <message id="A11Y_BTN_Cine">
        <source>Cine</source>
        <translation>Cine</translation>
    </message>
    <message id="A11Y_BTN_Cine_DESC">
        <source>Plays the series as a film, or stops it. Space does the same.</source>
        <translation>Plays the series as a film, or stops it. Space does the same.</translation>
    </message>
    <message id="A11Y_SPIN_CineRate">
        <source>Cine speed</source>
        <translation>Cine speed</translation>
    </message>
    <message id="A11Y_SPIN_CineRate_DESC">
        <source>Images per second while the cine plays, from 1 to 30.</source>
        <translation>Images per second while the cine plays, from 1 to 30.</translation>
    </message>
    <message id="A11Y_BTN_Overlay">
        <source>Image information</source>
        <translation>Image information</translation>
    </message>
    <message id="A11Y_BTN_Overlay_DESC">
        <source>Shows or hides the exam number, the series, the image position and the zoom over the image.</source>
        <translation>Shows or hides the exam number, the series, the image position and the zoom over the image.</translation>
    </message>
    <message id="A11Y_BTN_Invert">
        <source>Invert</source>
        <translation>Invert</translation>
    </message>
    <message id="A11Y_BTN_Invert_DESC">
        <source>Shows the image in negative, or back in positive.</source>
        <translation>Shows the image in negative, or back in positive.</translation>
    </message>
    <message id="A11Y_BTN_ResetAdjustment">
        <source>Reset brightness and contrast</source>
        <translation>Reset brightness and contrast</translation>
    </message>
    <message id="A11Y_BTN_ResetAdjustment_DESC">
        <source>Brightness and contrast are changed with a right-button drag or a three-finger drag on the image; this button puts them back.</source>
        <translation>Brightness and contrast are changed with a right-button drag or a three-finger drag on the image; this button puts them back.</translation>
    </message>
    <message id="A11Y_TXTA_Report">
        <source>Report text</source>
        <translation>Report text</translation>
    </message>
    <message id="A11Y_TXTA_Report_DESC">
        <source>The report of the exam.</source>
        <translation>The report of the exam.</translation>
    </message>
    <message id="A11Y_TXTA_Report_Html">
        <source>Report text</source>
        <translation>Report text</translation>
    </message>
    <message id="A11Y_TXTA_Report_Html_DESC">
        <source>The report of the exam.</source>
        <translation>The report of the exam.</translation>
    </message>
    <message id="A11Y_SLIDE_Zoom">
        <source>Text size</source>
        <translation>Text size</translation>
    </message>
    <message id="A11Y_SLIDE_Zoom_DESC">
        <source>Makes the report text larger or smaller.</source>
        <translation>Makes the report text larger or smaller.</translation>
    </message>
    <message id="A11Y_BTN_ZoomTextPlus">
        <source>Larger text</source>
        <translation>Larger text</translation>
    </message>
    <message id="A11Y_BTN_ZoomTextPlus_DESC">
        <source>Makes the report text larger.</source>
        <translation>Makes the report text larger.</translation>
    </message>
    <message id="A11Y_BTN_ZoomTextMoins">
        <source>Smaller text</source>
        <translation>Smaller text</translation>
    </message>
    <message id="A11Y_BTN_ZoomTextMoins_DESC">
        <source>Makes the report text smaller.</source>
        <translation>Makes the report text smaller.</translation>
    </message>
    <message id="A11Y_BTN_Back">
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message id="A11Y_BTN_Back_DESC">
        <source>Returns to the previous screen.</source>
        <translation>Returns to the previous screen.</translation>
    </message>
    <message id="A11Y_TXT_Identifiant">
        <source>Identifier</source>
        <translation>Identifier</translation>
    </message>
    <message id="A11Y_TXT_Identifiant_DESC">
        <source>Your identifier on the image server.</source>
        <translation>Your identifier on the image server.</translation>
    </message>
    <message id="A11Y_VIEW_Study_TXT_Identifiant">
        <source>Exam or patient file identifier</source>
        <translation>Exam or patient file identifier</translation>
    </message>
    <message id="A11Y_VIEW_Study_TXT_Identifiant_DESC">
        <source>The identifier written on the exam's or the patient file's access sheet.</source>
        <translation>The identifier written on the exam's or the patient file's access sheet.</translation>
    </message>
    <message id="A11Y_TXT_Password">
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message id="A11Y_TXT_Password_DESC">
        <source>Your password; Enter signs in.</source>
        <translation>Your password; Enter signs in.</translation>
    </message>
    <message id="A11Y_BTN_Connexion_DESC">
        <source>Signs in to the image server with the identifier and the password.</source>
        <translation>Signs in to the image server with the identifier and the password.</translation>
    </message>
    <message id="A11Y_ExamList">
        <source>Exams</source>
        <translation>Exams</translation>
    </message>
    <message id="A11Y_ExamList_DESC">
        <source>The exams found; arrow keys choose one, Enter opens it.</source>
        <translation>The exams found; arrow keys choose one, Enter opens it.</translation>
    </message>
    <message id="A11Y_BTN_Criteria_DESC">
        <source>Opens the search form.</source>
        <translation>Opens the search form.</translation>
    </message>
    <message id="A11Y_BTN_Search_DESC">
        <source>Searches the exams with the criteria.</source>
        <translation>Searches the exams with the criteria.</translation>
    </message>
    <message id="A11Y_scroller_searchView">
        <source>Search form</source>
        <translation>Search form</translation>
    </message>
    <message id="A11Y_scroller_searchView_DESC">
        <source>The search criteria.</source>
        <translation>The search criteria.</translation>
    </message>
    <message id="A11Y_TXT_patientName">
        <source>Patient name</source>
        <translation>Patient name</translation>
    </message>
    <message id="A11Y_TXT_patientName_DESC">
        <source>All or part of the patient's name.</source>
        <translation>All or part of the patient's name.</translation>
    </message>
    <message id="A11Y_TXT_patientStudyNumber">
        <source>Exam number</source>
        <translation>Exam number</translation>
    </message>
    <message id="A11Y_TXT_patientStudyNumber_DESC">
        <source>The number of the exam.</source>
        <translation>The number of the exam.</translation>
    </message>
    <message id="A11Y_TXT_patientStudyModality">
        <source>Modality</source>
        <translation>Modality</translation>
    </message>
    <message id="A11Y_TXT_patientStudyModality_DESC">
        <source>The kind of exam, for example CT or MR.</source>
        <translation>The kind of exam, for example CT or MR.</translation>
    </message>
    <message id="A11Y_dateBirthDate_check">
        <source>Search by birth date</source>
        <translation>Search by birth date</translation>
    </message>
    <message id="A11Y_dateBirthDate_check_DESC">
        <source>When ticked, the birth date below is part of the search.</source>
        <translation>When ticked, the birth date below is part of the search.</translation>
    </message>
    <message id="A11Y_dateStudyStart_check">
        <source>Search from an exam date</source>
        <translation>Search from an exam date</translation>
    </message>
    <message id="A11Y_dateStudyStart_check_DESC">
        <source>When ticked, only exams from this date on are found.</source>
        <translation>When ticked, only exams from this date on are found.</translation>
    </message>
    <message id="A11Y_dateStudyEnd_check">
        <source>Search up to an exam date</source>
        <translation>Search up to an exam date</translation>
    </message>
    <message id="A11Y_dateStudyEnd_check_DESC">
        <source>When ticked, only exams up to this date are found.</source>
        <translation>When ticked, only exams up to this date are found.</translation>
    </message>
    <message id="A11Y_dateBirthDate_textInput">
        <source>Birth date</source>
        <translation>Birth date</translation>
    </message>
    <message id="A11Y_dateBirthDate_textInput_DESC">
        <source>The patient's birth date.</source>
        <translation>The patient's birth date.</translation>
    </message>
    <message id="A11Y_dateStudyStart_textInput">
        <source>First exam date</source>
        <translation>First exam date</translation>
    </message>
    <message id="A11Y_dateStudyStart_textInput_DESC">
        <source>The earliest date of the exams searched.</source>
        <translation>The earliest date of the exams searched.</translation>
    </message>
    <message id="A11Y_dateStudyEnd_textInput">
        <source>Last exam date</source>
        <translation>Last exam date</translation>
    </message>
    <message id="A11Y_dateStudyEnd_textInput_DESC">
        <source>The latest date of the exams searched.</source>
        <translation>The latest date of the exams searched.</translation>
    </message>
    <message id="A11Y_TXT_Url">
        <source>Server address</source>
        <translation>Server address</translation>
    </message>
    <message id="A11Y_TXT_Url_DESC">
        <source>The address of the image server, without http or https.</source>
        <translation>The address of the image server, without http or https.</translation>
    </message>
    <message id="A11Y_TOGG_BookmarksOnly">
        <source>Bookmarked series only</source>
        <translation>Bookmarked series only</translation>
    </message>
    <message id="A11Y_TOGG_BookmarksOnly_DESC">
        <source>When on, only the bookmarked series of an exam are shown.</source>
        <translation>When on, only the bookmarked series of an exam are shown.</translation>
    </message>
    <message id="A11Y_TOGG_DemoMode">
        <source>Demo mode</source>
        <translation>Demo mode</translation>
    </message>
    <message id="A11Y_TOGG_DemoMode_DESC">
        <source>When on, a sample exam is shown instead of the server's.</source>
        <translation>When on, a sample exam is shown instead of the server's.</translation>
    </message>
    <message id="A11Y_TOGG_SSLFirst">
        <source>Try https first</source>
        <translation>Try https first</translation>
    </message>
    <message id="A11Y_TOGG_SSLFirst_DESC">
        <source>When on, the server is asked over https first, then over http.</source>
        <translation>When on, the server is asked over https first, then over http.</translation>
    </message>
    <message id="A11Y_TOGG_DiagnosticQuality">
        <source>Diagnostic quality</source>
        <translation>Diagnostic quality</translation>
    </message>
    <message id="A11Y_TOGG_DiagnosticQuality_DESC">
        <source>When on, the images of servers that offer them come as DICOM objects, with their own values, for windowing and measuring.</source>
        <translation>When on, the images of servers that offer them come as DICOM objects, with their own values, for windowing and measuring.</translation>
    </message>
    <message id="A11Y_SPIN_Language">
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message id="A11Y_SPIN_Language_DESC">
        <source>The language of the application; arrow keys change it.</source>
        <translation>The language of the application; arrow keys change it.</translation>
    </message>
    <message id="A11Y_BTN_ViderCache_DESC">
        <source>Forgets the pictures kept and ends the application.</source>
        <translation>Forgets the pictures kept and ends the application.</translation>
    </message>
    <message id="A11Y_BTN_Ok_DESC">
        <source>Closes the message. Escape does the same.</source>
        <translation>Closes the message. Escape does the same.</translation>
    </message>
    <message id="A11Y_BTN_VIEWTAB_Study_DESC">
        <source>Signs in with an exam's or a patient file's access codes.</source>
        <translation>Signs in with an exam's or a patient file's access codes.</translation>
    </message>
    <message id="A11Y_BTN_VIEWTAB_Doctor_DESC">
        <source>Signs in a prescribing doctor.</source>
        <translation>Signs in a prescribing doctor.</translation>
    </message>
    <message id="A11Y_BTN_VIEWTAB_Radiologist_DESC">
        <source>Signs in a radiologist.</source>
        <translation>Signs in a radiologist.</translation>
    </message>
    <message id="A11Y_BTN_VIEWTAB_Settings_DESC">
        <source>The server address, the language and the display options.</source>
        <translation>The server address, the language and the display options.</translation>
    </message>
    <message id="A11Y_dateBirthDate_dsDate">
        <source>Birth date</source>
        <translation>Birth date</translation>
    </message>
    <message id="A11Y_dateBirthDate_dsDate_DESC">
        <source>The patient's birth date; arrow keys change the part under the cursor.</source>
        <translation>The patient's birth date; arrow keys change the part under the cursor.</translation>
    </message>
    <message id="A11Y_dateStudyStart_dsDate">
        <source>First exam date</source>
        <translation>First exam date</translation>
    </message>
    <message id="A11Y_dateStudyStart_dsDate_DESC">
        <source>The earliest date of the exams searched; arrow keys change the part under the cursor.</source>
        <translation>The earliest date of the exams searched; arrow keys change the part under the cursor.</translation>
    </message>
    <message id="A11Y_dateStudyEnd_dsDate">
        <source>Last exam date</source>
        <translation>Last exam date</translation>
    </message>
    <message id="A11Y_dateStudyEnd_dsDate_DESC">
        <source>The latest date of the exams searched; arrow keys change the part under the cursor.</source>
        <translation>The latest date of the exams searched; arrow keys change the part under the cursor.</translation>
    </message>
    <message id="UI_CINE_RATE_SUFFIX">
        <source> im/s</source>
        <translation> im/s</translation>
    </message>
    <message id="OVERLAY_ADJUSTMENT">
        <source>Brightness %1 %, contrast %2 %</source>
        <translation>Brightness %1 %, contrast %2 %</translation>
    </message>
    <message id="OVERLAY_INVERTED">
        <source>Inverted</source>
        <translation>Inverted</translation>
    </message>
    <message id="UI_THUMBNAIL_LOADING">
        <source>Loading</source>
        <translation>Loading</translation>
    </message>
    <message id="UI_THUMBNAIL_FAILED">
        <source>Not loaded</source>
        <translation>Not loaded</translation>
    </message>
    <message id="A11Y_THUMBNAIL_SERIES">
        <source>Series %1</source>
        <translation>Series %1</translation>
    </message>
    <message id="A11Y_BTN_WindowPresets">
        <source>Window presets</source>
        <translation>Window presets</translation>
    </message>
    <message id="A11Y_BTN_Measure">
        <source>Measure a length</source>
        <translation>Measure a length</translation>
    </message>
    <message id="UI_WINDOW_PRESET">
        <source>%1 (C %2, W %3)</source>
        <translation>%1 (C %2, W %3)</translation>
    </message>
    <message id="UI_WINDOW_OWN">
        <source>Window %1 of the image</source>
        <translation>Window %1 of the image</translation>
    </message>
    <message id="UI_WINDOW_LUNG">
        <source>Lung</source>
        <translation>Lung</translation>
    </message>
    <message id="UI_WINDOW_MEDIASTINUM">
        <source>Mediastinum</source>
        <translation>Mediastinum</translation>
    </message>
    <message id="UI_WINDOW_BONE">
        <source>Bone</source>
        <translation>Bone</translation>
    </message>
    <message id="UI_WINDOW_BRAIN">
        <source>Brain</source>
        <translation>Brain</translation>
    </message>
    <message id="UI_WINDOW_ABDOMEN">
        <source>Abdomen</source>
        <translation>Abdomen</translation>
    </message>
    <message id="OVERLAY_WINDOW">
        <source>C %1 W %2</source>
        <translation>C %1 W %2</translation>
    </message>
    <message id="OVERLAY_VALUE_HU">
        <source>%1 HU</source>
        <translation>%1 HU</translation>
    </message>
    <message id="OVERLAY_VALUE_UNITS">
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message id="OVERLAY_VALUE_OUT_OF_RANGE">
        <source>Value out of range</source>
        <translation>Value out of range</translation>
    </message>
    <message id="OVERLAY_VALUE_STORED">
        <source>Value %1</source>
        <translation>Value %1</translation>
    </message>
    <message id="OVERLAY_NOT_DIAGNOSTIC">
        <source>Not diagnostic quality</source>
        <translation>Not diagnostic quality</translation>
    </message>
    <message id="OVERLAY_SLICE_LOCATION">
        <source>Location %1 mm</source>
        <translation>Location %1 mm</translation>
    </message>
    <message id="MEASURE_LENGTH_MM">
        <source>%1 mm</source>
        <translation>%1 mm</translation>
    </message>
    <message id="MEASURE_LENGTH_PIXELS">
        <source>%1 px (no pixel spacing)</source>
        <translation>%1 px (no pixel spacing)</translation>
    </message>
    <message id="MEASURE_AREA_MM2">
        <source>Area %1 mm²</source>
        <translation>Area %1 mm²</translation>
    </message>
    <message id="MEASURE_AREA_PX2">
        <source>Area %1 px² (no pixel spacing)</source>
        <translation>Area %1 px² (no pixel spacing)</translation>
    </message>
    <message id="MEASURE_MEAN_SD_HU">
        <source>Mean %1 HU
SD %2 HU</source>
        <translation>Mean %1 HU
SD %2 HU</translation>
    </message>
    <message id="MEASURE_MEAN_SD">
        <source>Mean %1
SD %2</source>
        <translation>Mean %1
SD %2</translation>
    </message>
    <message id="MEASURE_MIN_MAX_HU">
        <source>Min %1, max %2 HU</source>
        <translation>Min %1, max %2 HU</translation>
    </message>
    <message id="MEASURE_MIN_MAX">
        <source>Min %1, max %2</source>
        <translation>Min %1, max %2</translation>
    </message>
    <message id="MEASURE_ANGLE">
        <source>%1°</source>
        <translation>%1°</translation>
    </message>
    <message id="MEASURE_COBB">
        <source>Cobb %1°</source>
        <translation>Cobb %1°</translation>
    </message>
    <message id="MEASURE_SCREENSHOT_SAVED">
        <source>Image saved: %1</source>
        <translation>Image saved: %1</translation>
    </message>
    <message id="MEASURE_SCREENSHOT_FAILED">
        <source>The image could not be saved: %1</source>
        <translation>The image could not be saved: %1</translation>
    </message>
    <message id="MEASURE_SCREENSHOT_NO_FOLDER">
        <source>there is no pictures folder</source>
        <translation>there is no pictures folder</translation>
    </message>
    <message id="UI_ROTATE_CLOCKWISE">
        <source>Rotate 90° clockwise</source>
        <translation>Rotate 90° clockwise</translation>
    </message>
    <message id="UI_FLIP_HORIZONTAL">
        <source>Flip horizontally</source>
        <translation>Flip horizontally</translation>
    </message>
    <message id="UI_FLIP_VERTICAL">
        <source>Flip vertically</source>
        <translation>Flip vertically</translation>
    </message>
    <message id="UI_ORIENTATION_RESET">
        <source>As acquired</source>
        <translation>As acquired</translation>
    </message>
    <message id="UI_SCREENSHOT_SAVE">
        <source>Save the image with its measurements</source>
        <translation>Save the image with its measurements</translation>
    </message>
    <message id="UI_SCREENSHOT_SAVE_WITH_NAME">
        <source>Save it with the patient's name</source>
        <translation>Save it with the patient's name</translation>
    </message>
    <message id="A11Y_BTN_Orientation">
        <source>Rotate or flip</source>
        <translation>Rotate or flip</translation>
    </message>
    <message id="A11Y_BTN_Orientation_DESC">
        <source>Turns the image by a quarter turn or flips it; the labels of its sides follow.</source>
        <translation>Turns the image by a quarter turn or flips it; the labels of its sides follow.</translation>
    </message>
    <message id="A11Y_BTN_MeasureLength">
        <source>Length</source>
        <translation>Length</translation>
    </message>
    <message id="A11Y_BTN_MeasureLength_DESC">
        <source>Two taps give a length.</source>
        <translation>Two taps give a length.</translation>
    </message>
    <message id="A11Y_BTN_MeasureEllipse">
        <source>Ellipse region</source>
        <translation>Ellipse region</translation>
    </message>
    <message id="A11Y_BTN_MeasureEllipse_DESC">
        <source>Drag, or tap two corners: area, mean, standard deviation, minimum and maximum.</source>
        <translation>Drag, or tap two corners: area, mean, standard deviation, minimum and maximum.</translation>
    </message>
    <message id="A11Y_BTN_MeasureRectangle">
        <source>Rectangle region</source>
        <translation>Rectangle region</translation>
    </message>
    <message id="A11Y_BTN_MeasureRectangle_DESC">
        <source>Drag, or tap two corners: area, mean, standard deviation, minimum and maximum.</source>
        <translation>Drag, or tap two corners: area, mean, standard deviation, minimum and maximum.</translation>
    </message>
    <message id="A11Y_BTN_MeasureAngle">
        <source>Angle</source>
        <translation>Angle</translation>
    </message>
    <message id="A11Y_BTN_MeasureAngle_DESC">
        <source>Tap an end, the vertex, then the other end.</source>
        <translation>Tap an end, the vertex, then the other end.</translation>
    </message>
    <message id="A11Y_BTN_MeasureCobb">
        <source>Cobb angle</source>
        <translation>Cobb angle</translation>
    </message>
    <message id="A11Y_BTN_MeasureCobb_DESC">
        <source>Tap the two ends of one line, then those of the other.</source>
        <translation>Tap the two ends of one line, then those of the other.</translation>
    </message>
    <message id="A11Y_BTN_ClearMeasurements">
        <source>Clear the measurements</source>
        <translation>Clear the measurements</translation>
    </message>
    <message id="A11Y_BTN_ClearMeasurements_DESC">
        <source>Removes every measurement of this exam; a long press on one removes it alone.</source>
        <translation>Removes every measurement of this exam; a long press on one removes it alone.</translation>
    </message>
    <message id="A11Y_BTN_Screenshot">
        <source>Save the image</source>
        <translation>Save the image</translation>
    </message>
    <message id="A11Y_BTN_Screenshot_DESC">
        <source>Saves the image as seen, with its measurements, as a PNG picture.</source>
        <translation>Saves the image as seen, with its measurements, as a PNG picture.</translation>
    </message>
    <message id="SEARCH_FORM_DATE_PLACEHOLDER">
        <source>MM/DD/YYYY</source>
        <translation>MM/DD/YYYY</translation>
    </message>
    <message id="ERROR_INVALID_DATE">
        <source>This date cannot be read: write it as %1.</source>
        <translation>This date cannot be read: write it as %1.</translation>
    </message>
    <message id="TITLE_SERIE">
        <source>Serie %1/%2</source>
        <translation>Serie %1/%2</translation>
    </message>
    <message id="UI_DEMO_BADGE">
        <source>DEMO</source>
        <translation>DEMO</translation>
    </message>
    <message id="UI_PICTURES_FAILED">
        <source>None of the pictures of this exam could be loaded (%1). The exam may have changed on the server since it was opened.</source>
        <translation>None of the pictures of this exam could be loaded (%1). The exam may have changed on the server since it was opened.</translation>
    </message>
    <message id="UI_BACK_TO_LIST">
        <source>Back to the list</source>
        <translation>Back to the list</translation>
    </message>
    <message id="UI_BACK_TO_SIGNIN">
        <source>Back to the sign-in</source>
        <translation>Back to the sign-in</translation>
    </message>
    <message id="A11Y_BTN_BackToList">
        <source>Go back</source>
        <translation>Go back</translation>
    </message>
    <message id="A11Y_BTN_BackToList_DESC">
        <source>Leaves the exam whose pictures could not be loaded, back to the screen that opened it.</source>
        <translation>Leaves the exam whose pictures could not be loaded, back to the screen that opened it.</translation>
    </message>
    <message id="UI_BOOKMARKS_ONLY_NOTE">
        <source>Bookmarked series only: turn this off in Settings to open the others.</source>
        <translation>Bookmarked series only: turn this off in Settings to open the others.</translation>
    </message>
    <message id="A11Y_VIEWER_POSITION">
        <source>Series %1 of %2, image %3 of %4</source>
        <translation>Series %1 of %2, image %3 of %4</translation>
    </message>
    <message id="A11Y_TabBar">
        <source>Sections</source>
        <translation>Sections</translation>
    </message>
    <message id="A11Y_TabBar_DESC">
        <source>Left and right arrows choose a section; Ctrl+1 to Ctrl+4 from anywhere.</source>
        <translation>Left and right arrows choose a section; Ctrl+1 to Ctrl+4 from anywhere.</translation>
    </message>
    <message id="A11Y_CURSOR_sablier">
        <source>Signing in…</source>
        <translation>Signing in…</translation>
    </message>
    <message id="A11Y_CURSOR_sablier_DESC">
        <source>Waiting for the server's answer.</source>
        <translation>Waiting for the server's answer.</translation>
    </message>
    <message id="A11Y_VIEW_StudySearch_CURSOR_sablier_image1">
        <source>Searching…</source>
        <translation>Searching…</translation>
    </message>
    <message id="A11Y_VIEW_StudySearch_CURSOR_sablier_image1_DESC">
        <source>Waiting for the server's answer.</source>
        <translation>Waiting for the server's answer.</translation>
    </message>
    <message id="A11Y_CURSOR_sablier_image">
        <source>Loading the picture…</source>
        <translation>Loading the picture…</translation>
    </message>
    <message id="A11Y_CURSOR_sablier_image_DESC">
        <source>The series' first picture is on its way.</source>
        <translation>The series' first picture is on its way.</translation>
    </message>
    <message id="A11Y_CURSOR_sablier_images">
        <source>Loading the images…</source>
        <translation>Loading the images…</translation>
    </message>
    <message id="A11Y_CURSOR_sablier_images_DESC">
        <source>The series' pictures are on their way.</source>
        <translation>The series' pictures are on their way.</translation>
    </message>
    <message id="A11Y_ExamList_COUNT">
        <source>Exams, %1 found</source>
        <translation>Exams, %1 found</translation>
    </message>
    <message id="A11Y_CRITERIA_IN_FORCE">
        <source>%1, criteria in force</source>
        <translation>%1, criteria in force</translation>
    </message>
    <message id="A11Y_EXAM_ROW_DESC">
        <source>%1. Enter opens the exam.</source>
        <translation>%1. Enter opens the exam.</translation>
    </message>
    <message id="A11Y_OPEN_EXAM">
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message id="A11Y_NO_MORE_SERIES">
        <source>No more series</source>
        <translation>No more series</translation>
    </message>
    <message id="LIST_COLUMN_PATIENT">
        <source>Patient</source>
        <translation>Patient</translation>
    </message>
    <message id="LIST_COLUMN_BIRTH_DATE">
        <source>Birth date</source>
        <translation>Birth date</translation>
    </message>
    <message id="LIST_COLUMN_EXAM_DATE">
        <source>Exam date</source>
        <translation>Exam date</translation>
    </message>
    <message id="LIST_COLUMN_MODALITY">
        <source>Modality</source>
        <translation>Modality</translation>
    </message>
    <message id="LIST_COLUMN_NUMBER">
        <source>Exam no.</source>
        <translation>Exam no.</translation>
    </message>
    <message id="LIST_COLUMN_IMAGES">
        <source>Images</source>
        <translation>Images</translation>
    </message>
</context>
</TS>
