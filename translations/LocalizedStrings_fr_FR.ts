<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name></name>
    <message id="ERROR_WRONG_ID">
        <source>The identifier or the password is not correct. Please check them and try again.</source>
        <translation>L'identifiant ou le mot de passe est incorrect. Veuillez les vérifier et réessayer.</translation>
    </message>
    <message id="ERROR_DB_CONNECT">
        <source>The server cannot reach its database at the moment. Please try again later.</source>
        <translation>Le serveur ne parvient pas à joindre sa base de données pour le moment. Veuillez réessayer plus tard.</translation>
    </message>
    <message id="ERROR_LOGIN_DEFAULT">
        <source>The sign-in could not be completed. Please try again later.</source>
        <translation>La connexion n'a pas pu aboutir. Veuillez réessayer plus tard.</translation>
    </message>
    <message id="INFO_SESSION_ENDED">
        <source>Your session with the server has ended. Please sign in again.</source>
        <translation>Votre session sur le serveur a pris fin. Veuillez vous reconnecter.</translation>
    </message>
    <message id="FAULT_REQUEST">
        <source>The server cannot be reached. Check the server address in Settings, and the network.</source>
        <translation>Le serveur est injoignable. Vérifiez l&apos;adresse du serveur dans les Réglages, et le réseau.</translation>
    </message>
    <message id="FAULT_TIMEOUT">
        <source>The server did not answer in time.</source>
        <translation>Le serveur n&apos;a pas répondu à temps.</translation>
    </message>
    <message id="FAULT_CERTIFICATE">
        <source>The server&apos;s certificate is not trusted by this device. Check the server address, or ask the server&apos;s administrator.</source>
        <translation>Le certificat du serveur n&apos;est pas reconnu par cet appareil. Vérifiez l&apos;adresse du serveur, ou adressez-vous à son administrateur.</translation>
    </message>
    <message id="FAULT_DESCRIPTION">
        <source>The server&apos;s description of its services cannot be read. Is the address in Settings that of an image server?</source>
        <translation>La description des services du serveur est illisible. L&apos;adresse des Réglages est-elle celle d&apos;un serveur d&apos;images ?</translation>
    </message>
    <message id="FAULT_RESPONSE">
        <source>The server&apos;s answer cannot be read.</source>
        <translation>La réponse du serveur est illisible.</translation>
    </message>
    <message id="FAULT_HANDLER">
        <source>The server&apos;s answer could not be processed.</source>
        <translation>La réponse du serveur n&apos;a pas pu être traitée.</translation>
    </message>
    <message id="ERROR_EXAM_UNAVAILABLE">
        <source>This exam cannot be shown at the moment. Please contact the imaging department.</source>
        <translation>Cet examen ne peut pas être affiché pour le moment. Veuillez contacter le service d'imagerie.</translation>
    </message>
    <message id="ERROR_MISSING_CREDENTIALS">
        <source>Please enter your identifier and your password.</source>
        <translation>Veuillez saisir votre identifiant et votre mot de passe.</translation>
    </message>
    <message id="INFO_LAST_BOARD">
        <source>There are no more series in this exam.</source>
        <translation>Cet examen ne comporte pas d'autre série.</translation>
    </message>
    <message id="INFO_FIRST_SERIE">
        <source>This is the first series.</source>
        <translation>Vous êtes sur la première série.</translation>
    </message>
    <message id="INFO_LAST_SERIE">
        <source>This is the last series.</source>
        <translation>Vous êtes sur la dernière série.</translation>
    </message>
    <message id="LABEL_BORN">
        <source>Born</source>
        <translation>Né(e) le</translation>
    </message>
    <message id="LABEL_NUM">
        <source>No.</source>
        <translation>N°</translation>
    </message>
    <message id="LABEL_IMAGES">
        <source>images</source>
        <translation>images</translation>
    </message>
    <message id="LABEL_UNKNOWN">
        <source>Unknown</source>
        <translation>Inconnu</translation>
    </message>
    <message id="TITLE_SEARCH">
        <source>Exams</source>
        <translation>Examens</translation>
    </message>
    <message id="TITLE_SEARCH_ORDER">
        <source>Patient file </source>
        <translation>Dossier patient </translation>
    </message>
    <message id="SEARCH_FORM_TITLE">
        <source>Search criteria</source>
        <translation>Critères de recherche</translation>
    </message>
    <message id="BUTTON_BACK">
        <source>Back</source>
        <translation>Retour</translation>
    </message>
    <message id="BUTTON_SEARCH">
        <source>Search</source>
        <translation>Rechercher</translation>
    </message>
    <message id="BUTTON_CRITERIA">
        <source>Criteria</source>
        <translation>Critères</translation>
    </message>
    <message id="SEARCH_FORM_PATIENT_NAME">
        <source>Patient name</source>
        <translation>Nom du patient</translation>
    </message>
    <message id="SEARCH_FORM_BIRTH_DATE">
        <source>Birth date</source>
        <translation>Date de naissance</translation>
    </message>
    <message id="SEARCH_FORM_STUDY_START">
        <source>Exam from</source>
        <translation>Examen du</translation>
    </message>
    <message id="SEARCH_FORM_STUDY_END">
        <source>Exam to</source>
        <translation>Examen au</translation>
    </message>
    <message id="SEARCH_FORM_STUDY_NUMBER">
        <source>Exam number</source>
        <translation>Numéro d'examen</translation>
    </message>
    <message id="SEARCH_FORM_MODALITY">
        <source>Modality</source>
        <translation>Modalité</translation>
    </message>
    <message id="LIST_EXAM_COUNT">
        <source>%1 exam(s)</source>
        <translation>%1 examen(s)</translation>
    </message>
    <message id="SIGNIN_TITLE_STUDY">
        <source>My exam</source>
        <translation>Mon examen</translation>
    </message>
    <message id="SIGNIN_TITLE_DOCTOR">
        <source>Prescribing doctor</source>
        <translation>Médecin prescripteur</translation>
    </message>
    <message id="SIGNIN_TITLE_RADIOLOGIST">
        <source>Radiologist</source>
        <translation>Radiologue</translation>
    </message>
    <message id="SIGNIN_CAPTION_ID">
        <source>Identifier</source>
        <translation>Identifiant</translation>
    </message>
    <message id="SIGNIN_CAPTION_PASSWORD">
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message id="SIGNIN_BUTTON">
        <source>Sign in</source>
        <translation>Se connecter</translation>
    </message>
    <message id="SIGNIN_WARNING">
        <source>Reserved for authorised users</source>
        <translation>Réservé aux personnes autorisées</translation>
    </message>
    <message id="SIGNIN_INSECURE_QUESTION">
        <source>This server does not answer over a secure connection. Your identifier and password would be sent readable. Sign in without encryption?</source>
        <translation>Ce serveur ne répond pas par une connexion sécurisée. Votre identifiant et votre mot de passe seraient envoyés lisibles. Se connecter sans chiffrement ?</translation>
    </message>
    <message id="SIGNIN_INSECURE_CONFIRM">
        <source>Sign in unencrypted</source>
        <translation>Connexion non chiffrée</translation>
    </message>
    <message id="UI_ALERT_CANCEL">
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message id="UI_ALERT_OK">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="UI_TAB_STUDY">
        <source>Study</source>
        <translation>Examen</translation>
    </message>
    <message id="UI_TAB_DOCTOR">
        <source>Doctor</source>
        <translation>Médecin</translation>
    </message>
    <message id="UI_TAB_RADIOLOGIST">
        <source>Radiologist</source>
        <translation>Radiologue</translation>
    </message>
    <message id="UI_TAB_SETTINGS">
        <source>Settings</source>
        <translation>Réglages</translation>
    </message>
    <message id="UI_SETTINGS_TITLE">
        <source>Settings</source>
        <translation>Réglages</translation>
    </message>
    <message id="UI_SETTINGS_SERVER">
        <source>Server</source>
        <translation>Serveur</translation>
    </message>
    <message id="UI_SETTINGS_SERVER_CAPTION">
        <source>server address</source>
        <translation>adresse du serveur</translation>
    </message>
    <message id="UI_SETTINGS_BOOKMARKS">
        <source>Bookmarked series only</source>
        <translation>Séries marquées seulement</translation>
    </message>
    <message id="UI_SETTINGS_DEMO">
        <source>Demo mode</source>
        <translation>Mode démonstration</translation>
    </message>
    <message id="UI_SETTINGS_SSL">
        <source>Try https first</source>
        <translation>Essayer https d'abord</translation>
    </message>
    <message id="UI_SETTINGS_DIAGNOSTIC">
        <source>Diagnostic quality</source>
        <translation>Qualité diagnostique</translation>
    </message>
    <message id="UI_SETTINGS_LANGUAGE">
        <source>Language</source>
        <translation>Langue</translation>
    </message>
    <message id="UI_SETTINGS_VERSION">
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message id="UI_SETTINGS_CLEAR_CACHE">
        <source>Clear the cache and quit</source>
        <translation>Vider le cache et quitter</translation>
    </message>
    <message id="UI_TOGGLE_ON">
        <source>ON</source>
        <translation>OUI</translation>
    </message>
    <message id="UI_TOGGLE_OFF">
        <source>OFF</source>
        <translation>NON</translation>
    </message>
    <message id="UI_NOT_BOOKMARKED">
        <source>Not bookmarked</source>
        <translation>Non marquée</translation>
    </message>
    <message id="UI_IMAGE_FAILED">
        <source>Image unavailable</source>
        <translation>Image indisponible</translation>
    </message>
    <message id="REASON_BOTH_FORMS">
        <source>%1; the picture form: %2</source>
        <translation>%1 ; l'image du serveur : %2</translation>
    </message>
    <message id="REASON_IN_FRAME">
        <source>frame %1: %2</source>
        <translation>image %1 : %2</translation>
    </message>
    <message id="REASON_DICOM_EMPTY">
        <source>the DICOM object is empty</source>
        <translation>l'objet DICOM est vide</translation>
    </message>
    <message id="REASON_DICOM_TOO_LARGE">
        <source>the DICOM object is larger than %1 MiB</source>
        <translation>l'objet DICOM dépasse %1 Mio</translation>
    </message>
    <message id="REASON_NOT_DICOM">
        <source>this is not a DICOM file (no DICM marker after the preamble)</source>
        <translation>ce n'est pas un fichier DICOM (pas de marque DICM après le préambule)</translation>
    </message>
    <message id="REASON_DICOM_UNREADABLE">
        <source>the DICOM object cannot be read (%1)</source>
        <translation>l'objet DICOM ne peut pas être lu (%1)</translation>
    </message>
    <message id="REASON_NO_DATA_SET">
        <source>the DICOM object holds no data set</source>
        <translation>l'objet DICOM ne contient aucun jeu de données</translation>
    </message>
    <message id="REASON_NESTING">
        <source>the DICOM object nests more than %1 sequences</source>
        <translation>l'objet DICOM imbrique plus de %1 séquences</translation>
    </message>
    <message id="REASON_META_NOT_EXPLICIT">
        <source>the meta header is not in explicit VR</source>
        <translation>l'en-tête méta n'est pas en VR explicite</translation>
    </message>
    <message id="REASON_META_TRUNCATED">
        <source>the meta header runs past the end of the object</source>
        <translation>l'en-tête méta dépasse la fin de l'objet</translation>
    </message>
    <message id="REASON_DEFLATE_FAILED">
        <source>the deflated data set cannot be inflated (zlib)</source>
        <translation>le jeu de données compressé ne peut pas être décompressé (zlib)</translation>
    </message>
    <message id="REASON_DEFLATE_CORRUPT">
        <source>the deflated data set is corrupt</source>
        <translation>le jeu de données compressé est corrompu</translation>
    </message>
    <message id="REASON_SYNTAX_UNKNOWN">
        <source>the transfer syntax of the object is unknown</source>
        <translation>la syntaxe de transfert de l'objet est inconnue</translation>
    </message>
    <message id="REASON_SYNTAX">
        <source>the transfer syntax %1 is not supported</source>
        <translation>la syntaxe de transfert %1 n'est pas prise en charge</translation>
    </message>
    <message id="REASON_FLOAT_PIXELS">
        <source>floating-point pixel data (a dose grid or a parametric map) is not shown</source>
        <translation>les pixels à virgule flottante (grille de dose ou carte paramétrique) ne sont pas affichés</translation>
    </message>
    <message id="REASON_NO_IMAGE">
        <source>there is no image in this object</source>
        <translation>cet objet ne contient pas d'image</translation>
    </message>
    <message id="REASON_PHOTOMETRIC">
        <source>the photometric interpretation %1 with %2 samples a pixel is not shown</source>
        <translation>l'interprétation photométrique %1 à %2 échantillons par pixel n'est pas affichée</translation>
    </message>
    <message id="REASON_JPEG2000_ONLY">
        <source>%1 is only valid inside JPEG 2000</source>
        <translation>%1 n'est valable qu'en JPEG 2000</translation>
    </message>
    <message id="REASON_NO_SIZE">
        <source>the picture has no size (rows and columns)</source>
        <translation>l'image n'a pas de taille (lignes et colonnes)</translation>
    </message>
    <message id="REASON_ONE_BIT">
        <source>1-bit pixels (a segmentation or an overlay) are not shown</source>
        <translation>les pixels de 1 bit (segmentation ou surimpression) ne sont pas affichés</translation>
    </message>
    <message id="REASON_BITS_ALLOCATED">
        <source>%1 bits allocated a pixel are not supported (8 or 16)</source>
        <translation>%1 bits alloués par pixel ne sont pas pris en charge (8 ou 16)</translation>
    </message>
    <message id="REASON_COLOUR_BITS">
        <source>colour pictures of %1 bits a sample are not shown (8)</source>
        <translation>les images couleur de %1 bits par échantillon ne sont pas affichées (8)</translation>
    </message>
    <message id="REASON_PICTURE_TOO_LARGE">
        <source>the picture is too large: %1 x %2 pixels (at most %3 a side, %4 pixels and %5 MiB a frame)</source>
        <translation>l'image est trop grande : %1 x %2 pixels (au plus %3 de côté, %4 pixels et %5 Mio par image)</translation>
    </message>
    <message id="REASON_FRAME_COUNT">
        <source>the object says it holds %1 frames (1 to %2)</source>
        <translation>l'objet annonce %1 images (de 1 à %2)</translation>
    </message>
    <message id="REASON_BITS_STORED">
        <source>%1 bits stored in %2 allocated is not a valid pixel format</source>
        <translation>%1 bits stockés sur %2 alloués n'est pas un format de pixel valide</translation>
    </message>
    <message id="REASON_HIGH_BIT">
        <source>high bit %1 does not fit %2 bits stored in %3 allocated</source>
        <translation>le bit de poids fort %1 ne convient pas à %2 bits stockés sur %3 alloués</translation>
    </message>
    <message id="REASON_RESCALE_RANGE">
        <source>the rescale (slope %1, intercept %2) gives values out of range</source>
        <translation>la mise à l'échelle (pente %1, ordonnée %2) donne des valeurs hors limites</translation>
    </message>
    <message id="REASON_PALETTE_DESCRIPTOR">
        <source>the %1 palette has no descriptor (segmented palettes are not shown)</source>
        <translation>la palette %1 n'a pas de descripteur (les palettes segmentées ne sont pas affichées)</translation>
    </message>
    <message id="REASON_PALETTE_TABLE">
        <source>the %1 palette has no table (segmented palettes are not shown)</source>
        <translation>la palette %1 n'a pas de table (les palettes segmentées ne sont pas affichées)</translation>
    </message>
    <message id="REASON_NO_PIXEL_DATA">
        <source>the object holds no pixel data</source>
        <translation>l'objet ne contient pas de données de pixels</translation>
    </message>
    <message id="REASON_PIXELS_SHORT_FRAMES">
        <source>the pixel data is shorter than %1 x %2 pixels x %3 frames</source>
        <translation>les données de pixels sont plus courtes que %1 x %2 pixels x %3 images</translation>
    </message>
    <message id="REASON_PIXELS_SHORT">
        <source>the pixel data is shorter than %1 x %2 pixels</source>
        <translation>les données de pixels sont plus courtes que %1 x %2 pixels</translation>
    </message>
    <message id="REASON_NO_FRAME">
        <source>the object has no frame %1 (it holds %2)</source>
        <translation>l'objet n'a pas d'image %1 (il en contient %2)</translation>
    </message>
    <message id="REASON_FRAME_SIZE">
        <source>the size of a frame cannot be told</source>
        <translation>la taille d'une image ne peut pas être déterminée</translation>
    </message>
    <message id="REASON_FRAME_TOO_LARGE">
        <source>a frame is larger than %1 MiB</source>
        <translation>une image dépasse %1 Mio</translation>
    </message>
    <message id="REASON_PIXELS_UNDECOMPRESSED">
        <source>the pixel data cannot be decompressed (%1)</source>
        <translation>les données de pixels ne peuvent pas être décompressées (%1)</translation>
    </message>
    <message id="REASON_PIXELS_UNREADABLE">
        <source>the pixel data cannot be read (%1)</source>
        <translation>les données de pixels ne peuvent pas être lues (%1)</translation>
    </message>
    <message id="REASON_COMPRESSED_UNREADABLE">
        <source>the compressed pixel data cannot be read</source>
        <translation>les données de pixels compressées ne peuvent pas être lues</translation>
    </message>
    <message id="REASON_NO_FRAGMENT">
        <source>the compressed pixel data holds no fragment</source>
        <translation>les données de pixels compressées ne contiennent aucun fragment</translation>
    </message>
    <message id="REASON_FRAGMENTS_MISSING">
        <source>the fragments of frame %1 cannot be found</source>
        <translation>les fragments de l'image %1 sont introuvables</translation>
    </message>
    <message id="REASON_FRAGMENT_UNREADABLE">
        <source>a fragment of the compressed pixel data cannot be read</source>
        <translation>un fragment des données de pixels compressées ne peut pas être lu</translation>
    </message>
    <message id="REASON_JPEG_TEM">
        <source>the JPEG data is malformed (a TEM marker before its frame header)</source>
        <translation>les données JPEG sont mal formées (un marqueur TEM avant l'en-tête d'image)</translation>
    </message>
    <message id="REASON_RLE_SEGMENTS">
        <source>the RLE data is malformed (its segments)</source>
        <translation>les données RLE sont mal formées (leurs segments)</translation>
    </message>
    <message id="REASON_RLE_SHORT">
        <source>the RLE data is shorter than its frame (segment %1)</source>
        <translation>les données RLE sont plus courtes que leur image (segment %1)</translation>
    </message>
    <message id="REASON_NO_MEMORY">
        <source>no memory for a %1 x %2 colour picture</source>
        <translation>pas assez de mémoire pour une image couleur de %1 x %2</translation>
    </message>
    <message id="REASON_JPEG2000_SHORT">
        <source>the JPEG 2000 data is too short</source>
        <translation>les données JPEG 2000 sont trop courtes</translation>
    </message>
    <message id="REASON_JPEG2000_NO_CODESTREAM">
        <source>the JPEG 2000 data starts with no codestream</source>
        <translation>les données JPEG 2000 ne commencent pas par un flux de code</translation>
    </message>
    <message id="REASON_JPEG2000_START">
        <source>the JPEG 2000 decoder cannot start</source>
        <translation>le décodeur JPEG 2000 ne peut pas démarrer</translation>
    </message>
    <message id="REASON_JPEG2000_HEADER">
        <source>the JPEG 2000 header cannot be read</source>
        <translation>l'en-tête JPEG 2000 ne peut pas être lu</translation>
    </message>
    <message id="REASON_JPEG2000_NO_SIZE">
        <source>the JPEG 2000 picture has no valid size (%1 x %2)</source>
        <translation>l'image JPEG 2000 n'a pas de taille valide (%1 x %2)</translation>
    </message>
    <message id="REASON_JPEG2000_UNDECODABLE">
        <source>the JPEG 2000 data cannot be decoded</source>
        <translation>les données JPEG 2000 ne peuvent pas être décodées</translation>
    </message>
    <message id="REASON_JPEG2000_PRECISION">
        <source>JPEG 2000 samples of %1 bits are not shown</source>
        <translation>les échantillons JPEG 2000 de %1 bits ne sont pas affichés</translation>
    </message>
    <message id="REASON_JPEG2000_COMPONENTS">
        <source>the JPEG 2000 components differ in size or precision</source>
        <translation>les composantes JPEG 2000 diffèrent en taille ou en précision</translation>
    </message>
    <message id="REASON_JPEG2000_HEADER_DIFFERS">
        <source>the JPEG 2000 picture (%1 x %2, %3 components) differs from the object's header</source>
        <translation>l'image JPEG 2000 (%1 x %2, %3 composantes) diffère de l'en-tête de l'objet</translation>
    </message>
    <message id="REASON_JPEG2000_ALLOCATED">
        <source>JPEG 2000 samples of %1 bits in %2 bits allocated</source>
        <translation>échantillons JPEG 2000 de %1 bits sur %2 bits alloués</translation>
    </message>
    <message id="REASON_NO_DICOM_FORM">
        <source>the server does not send the DICOM object (HTTP %1)</source>
        <translation>le serveur n'envoie pas l'objet DICOM (HTTP %1)</translation>
    </message>
    <message id="REASON_PICTURE_INSTEAD">
        <source>the server sent a picture in place of the DICOM object</source>
        <translation>le serveur a envoyé une image à la place de l'objet DICOM</translation>
    </message>
    <message id="REASON_PICTURE_EMPTY">
        <source>not an image: empty</source>
        <translation>ce n'est pas une image : vide</translation>
    </message>
    <message id="REASON_PICTURE_FORMAT">
        <source>not an image: only JPEG and PNG pictures are shown</source>
        <translation>ce n'est pas une image : seules les images JPEG et PNG sont affichées</translation>
    </message>
    <message id="REASON_PICTURE_TRUNCATED">
        <source>truncated JPEG picture</source>
        <translation>image JPEG tronquée</translation>
    </message>
    <message id="REASON_PICTURE_UNREADABLE">
        <source>not an image: %1</source>
        <translation>ce n'est pas une image : %1</translation>
    </message>
    <message id="REASON_FILE_UNREADABLE">
        <source>cannot read the file: %1</source>
        <translation>le fichier ne peut pas être lu : %1</translation>
    </message>
    <message id="REASON_FILE_TOO_LARGE">
        <source>the file is too large</source>
        <translation>le fichier est trop grand</translation>
    </message>
    <message id="REASON_NO_FILE">
        <source>no such file</source>
        <translation>fichier introuvable</translation>
    </message>
    <message id="REASON_OUTSIDE_SAMPLES">
        <source>refused: the file is outside the samples folder</source>
        <translation>refusé : le fichier est hors du dossier des exemples</translation>
    </message>
    <message id="REASON_NOT_A_FILE">
        <source>refused: not a file</source>
        <translation>refusé : ce n'est pas un fichier</translation>
    </message>
    <message id="REASON_BAD_ADDRESS">
        <source>refused: invalid address</source>
        <translation>refusé : adresse non valide</translation>
    </message>
    <message id="REASON_NO_HOST">
        <source>refused: no host in the address</source>
        <translation>refusé : pas d'hôte dans l'adresse</translation>
    </message>
    <message id="REASON_SCHEME">
        <source>refused: only http, https and sample files are read</source>
        <translation>refusé : seuls http, https et les fichiers d'exemple sont lus</translation>
    </message>
    <message id="REASON_CANCELLED">
        <source>cancelled</source>
        <translation>annulé</translation>
    </message>
    <message id="REASON_TRANSFER_START">
        <source>the transfer cannot start</source>
        <translation>le transfert ne peut pas démarrer</translation>
    </message>
    <message id="REASON_ANSWER_TOO_LARGE">
        <source>the answer is larger than %1 MB and was abandoned</source>
        <translation>la réponse dépasse %1 Mo et a été abandonnée</translation>
    </message>
    <message id="REASON_TIMED_OUT">
        <source>the server did not answer in time</source>
        <translation>le serveur n'a pas répondu à temps</translation>
    </message>
    <message id="REASON_UNREACHABLE">
        <source>the server cannot be reached (%2)</source>
        <translation>le serveur est injoignable (%2)</translation>
    </message>
    <message id="REASON_CUT_OFF_BYTES">
        <source>the answer was cut off: %2 of %3 bytes arrived</source>
        <translation>la réponse a été coupée : %2 octets sur %3 sont arrivés</translation>
    </message>
    <message id="REASON_CUT_OFF">
        <source>the answer was cut off (%2)</source>
        <translation>la réponse a été coupée (%2)</translation>
    </message>
    <message id="REASON_REDIRECT_ELSEWHERE">
        <source>refused: the server redirects to another scheme, host or port</source>
        <translation>refusé : le serveur redirige vers un autre protocole, hôte ou port</translation>
    </message>
    <message id="REASON_REDIRECTS">
        <source>refused: too many redirects</source>
        <translation>refusé : trop de redirections</translation>
    </message>
    <message id="REASON_HTTP_STATUS">
        <source>the server answered HTTP %1</source>
        <translation>le serveur a répondu HTTP %1</translation>
    </message>
    <message id="UI_IMAGE_FAILED_BECAUSE">
        <source>Image unavailable: %1</source>
        <translation>Image indisponible : %1</translation>
    </message>
    <message id="UI_IMAGES_FAILED">
        <source>%1 image(s) could not be loaded</source>
        <translation>%1 image(s) n'ont pas pu être chargée(s)</translation>
    </message>
    <message id="UI_TIP_BACK">
        <source>Back</source>
        <translation>Retour</translation>
    </message>
    <message id="UI_TIP_NEXT_BOARD">
        <source>Next series</source>
        <translation>Séries suivantes</translation>
    </message>
    <message id="UI_TIP_REPORT">
        <source>Report</source>
        <translation>Compte rendu</translation>
    </message>
    <message id="UI_TIP_BOARD">
        <source>Back to the series</source>
        <translation>Retour aux séries</translation>
    </message>
    <message id="UI_TIP_PREVIOUS_SERIE">
        <source>Previous series</source>
        <translation>Série précédente</translation>
    </message>
    <message id="UI_TIP_NEXT_SERIE">
        <source>Next series</source>
        <translation>Série suivante</translation>
    </message>
    <message id="UI_TIP_TEXT_LARGER">
        <source>Larger text</source>
        <translation>Texte plus grand</translation>
    </message>
    <message id="UI_TIP_TEXT_SMALLER">
        <source>Smaller text</source>
        <translation>Texte plus petit</translation>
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
        <translation>Informations sur l'image</translation>
    </message>
    <message id="A11Y_VIEW_StudyBoard">
        <source>Study board</source>
        <translation>Planche de l'examen</translation>
    </message>
    <message id="A11Y_VIEW_StudyBoard_DESC">
        <source>The series of the exam, four to a page. Left and right arrows or Page Up and Page Down change the page.</source>
        <translation>Les séries de l'examen, quatre par page. Les flèches gauche et droite ou Page préc. et Page suiv. changent de page.</translation>
    </message>
    <message id="A11Y_VIEW_SerieContainer">
        <source>Series viewer</source>
        <translation>Visionneuse de série</translation>
    </message>
    <message id="A11Y_VIEW_SerieContainer_DESC">
        <source>One image of the series at a time. Arrow keys change the image, Page Up and Page Down the series, Space starts or stops the cine, Escape returns to the board.</source>
        <translation>Une image de la série à la fois. Les flèches changent d'image, Page préc. et Page suiv. de série, Espace lance ou arrête le ciné, Échap revient à la planche.</translation>
    </message>
    <message id="A11Y_IMG_Serie">
        <source>Series</source>
        <translation>Série</translation>
    </message>
    <message id="A11Y_IMG_Serie_DESC">
        <source>Opens this series in the viewer.</source>
        <translation>Ouvre cette série dans la visionneuse.</translation>
    </message>
    <message id="A11Y_VIEW_SerieContainer_IMG_Serie">
        <source>Image of the series</source>
        <translation>Image de la série</translation>
    </message>
    <message id="A11Y_VIEW_SerieContainer_IMG_Serie_DESC">
        <source>Pinch or use the wheel to zoom, double tap to toggle the zoom, drag to move a zoomed image.</source>
        <translation>Pincez ou utilisez la molette pour zoomer, touchez deux fois pour basculer le zoom, faites glisser une image zoomée pour la déplacer.</translation>
    </message>
    <message id="A11Y_BTN_BackBoard">
        <source>Previous page</source>
        <translation>Page précédente</translation>
    </message>
    <message id="A11Y_BTN_BackBoard_DESC">
        <source>Shows the previous four series, or goes back at the first page.</source>
        <translation>Affiche les quatre séries précédentes, ou revient en arrière à la première page.</translation>
    </message>
    <message id="A11Y_BTN_NextBoard">
        <source>Next page</source>
        <translation>Page suivante</translation>
    </message>
    <message id="A11Y_BTN_NextBoard_DESC">
        <source>Shows the next four series.</source>
        <translation>Affiche les quatre séries suivantes.</translation>
    </message>
    <message id="A11Y_BTN_Report">
        <source>Report</source>
        <translation>Compte rendu</translation>
    </message>
    <message id="A11Y_BTN_Report_DESC">
        <source>Opens the report of the exam.</source>
        <translation>Ouvre le compte rendu de l'examen.</translation>
    </message>
    <message id="A11Y_BTN_StudyBoard">
        <source>Study board</source>
        <translation>Planche</translation>
    </message>
    <message id="A11Y_BTN_StudyBoard_DESC">
        <source>Returns to the board of the exam.</source>
        <translation>Revient à la planche de l'examen.</translation>
    </message>
    <message id="A11Y_BTN_PreviousSerie">
        <source>Previous series</source>
        <translation>Série précédente</translation>
    </message>
    <message id="A11Y_BTN_PreviousSerie_DESC">
        <source>Shows the previous series, or the board from the first one.</source>
        <translation>Affiche la série précédente, ou la planche depuis la première.</translation>
    </message>
    <message id="A11Y_BTN_NextSerie">
        <source>Next series</source>
        <translation>Série suivante</translation>
    </message>
    <message id="A11Y_BTN_NextSerie_DESC">
        <source>Shows the next series.</source>
        <translation>Affiche la série suivante.</translation>
    </message>
    <message id="A11Y_SLIDE_Image">
        <source>Image in the series</source>
        <translation>Image de la série</translation>
    </message>
    <message id="A11Y_SLIDE_Image_DESC">
        <source>Chooses the image shown; arrow keys move one image, Home and End to the first and the last.</source>
        <translation>Choisit l'image affichée ; les flèches avancent d'une image, Début et Fin vont à la première et à la dernière.</translation>
    </message>
    <message id="A11Y_BTN_Cine">
        <source>Cine</source>
        <translation>Ciné</translation>
    </message>
    <message id="A11Y_BTN_Cine_DESC">
        <source>Plays the series as a film, or stops it. Space does the same.</source>
        <translation>Fait défiler la série comme un film, ou l'arrête. La touche Espace fait de même.</translation>
    </message>
    <message id="A11Y_SPIN_CineRate">
        <source>Cine speed</source>
        <translation>Vitesse du ciné</translation>
    </message>
    <message id="A11Y_SPIN_CineRate_DESC">
        <source>Images per second while the cine plays, from 1 to 30.</source>
        <translation>Images par seconde pendant le ciné, de 1 à 30.</translation>
    </message>
    <message id="A11Y_BTN_Overlay">
        <source>Image information</source>
        <translation>Informations sur l'image</translation>
    </message>
    <message id="A11Y_BTN_Overlay_DESC">
        <source>Shows or hides the exam number, the series, the image position and the zoom over the image.</source>
        <translation>Affiche ou masque le numéro d'examen, la série, la position de l'image et le zoom sur l'image.</translation>
    </message>
    <message id="A11Y_BTN_Invert">
        <source>Invert</source>
        <translation>Inverser</translation>
    </message>
    <message id="A11Y_BTN_Invert_DESC">
        <source>Shows the image in negative, or back in positive.</source>
        <translation>Affiche l'image en négatif, ou de nouveau en positif.</translation>
    </message>
    <message id="A11Y_BTN_ResetAdjustment">
        <source>Reset brightness and contrast</source>
        <translation>Rétablir luminosité et contraste</translation>
    </message>
    <message id="A11Y_BTN_ResetAdjustment_DESC">
        <source>Brightness and contrast are changed with a right-button drag or a three-finger drag on the image; this button puts them back.</source>
        <translation>La luminosité et le contraste se règlent en glissant avec le bouton droit ou avec trois doigts sur l'image ; ce bouton les rétablit.</translation>
    </message>
    <message id="A11Y_TXTA_Report">
        <source>Report text</source>
        <translation>Texte du compte rendu</translation>
    </message>
    <message id="A11Y_TXTA_Report_DESC">
        <source>The report of the exam.</source>
        <translation>Le compte rendu de l'examen.</translation>
    </message>
    <message id="A11Y_TXTA_Report_Html">
        <source>Report text</source>
        <translation>Texte du compte rendu</translation>
    </message>
    <message id="A11Y_TXTA_Report_Html_DESC">
        <source>The report of the exam.</source>
        <translation>Le compte rendu de l'examen.</translation>
    </message>
    <message id="A11Y_SLIDE_Zoom">
        <source>Text size</source>
        <translation>Taille du texte</translation>
    </message>
    <message id="A11Y_SLIDE_Zoom_DESC">
        <source>Makes the report text larger or smaller.</source>
        <translation>Agrandit ou réduit le texte du compte rendu.</translation>
    </message>
    <message id="A11Y_BTN_ZoomTextPlus">
        <source>Larger text</source>
        <translation>Texte plus grand</translation>
    </message>
    <message id="A11Y_BTN_ZoomTextPlus_DESC">
        <source>Makes the report text larger.</source>
        <translation>Agrandit le texte du compte rendu.</translation>
    </message>
    <message id="A11Y_BTN_ZoomTextMoins">
        <source>Smaller text</source>
        <translation>Texte plus petit</translation>
    </message>
    <message id="A11Y_BTN_ZoomTextMoins_DESC">
        <source>Makes the report text smaller.</source>
        <translation>Réduit le texte du compte rendu.</translation>
    </message>
    <message id="A11Y_BTN_Back">
        <source>Back</source>
        <translation>Retour</translation>
    </message>
    <message id="A11Y_BTN_Back_DESC">
        <source>Returns to the previous screen.</source>
        <translation>Revient à l'écran précédent.</translation>
    </message>
    <message id="A11Y_TXT_Identifiant">
        <source>Identifier</source>
        <translation>Identifiant</translation>
    </message>
    <message id="A11Y_TXT_Identifiant_DESC">
        <source>Your identifier on the image server.</source>
        <translation>Votre identifiant sur le serveur d'images.</translation>
    </message>
    <message id="A11Y_VIEW_Study_TXT_Identifiant">
        <source>Exam or patient file identifier</source>
        <translation>Identifiant de l'examen ou du dossier</translation>
    </message>
    <message id="A11Y_VIEW_Study_TXT_Identifiant_DESC">
        <source>The identifier written on the exam's or the patient file's access sheet.</source>
        <translation>L'identifiant inscrit sur la fiche d'accès de l'examen ou du dossier patient.</translation>
    </message>
    <message id="A11Y_TXT_Password">
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message id="A11Y_TXT_Password_DESC">
        <source>Your password; Enter signs in.</source>
        <translation>Votre mot de passe ; Entrée lance la connexion.</translation>
    </message>
    <message id="A11Y_BTN_Connexion_DESC">
        <source>Signs in to the image server with the identifier and the password.</source>
        <translation>Se connecte au serveur d'images avec l'identifiant et le mot de passe.</translation>
    </message>
    <message id="A11Y_ExamList">
        <source>Exams</source>
        <translation>Examens</translation>
    </message>
    <message id="A11Y_ExamList_DESC">
        <source>The exams found; arrow keys choose one, Enter opens it.</source>
        <translation>Les examens trouvés ; les flèches en choisissent un, Entrée l'ouvre.</translation>
    </message>
    <message id="A11Y_BTN_Criteria_DESC">
        <source>Opens the search form.</source>
        <translation>Ouvre le formulaire de recherche.</translation>
    </message>
    <message id="A11Y_BTN_Search_DESC">
        <source>Searches the exams with the criteria.</source>
        <translation>Recherche les examens selon les critères.</translation>
    </message>
    <message id="A11Y_scroller_searchView">
        <source>Search form</source>
        <translation>Formulaire de recherche</translation>
    </message>
    <message id="A11Y_scroller_searchView_DESC">
        <source>The search criteria.</source>
        <translation>Les critères de recherche.</translation>
    </message>
    <message id="A11Y_TXT_patientName">
        <source>Patient name</source>
        <translation>Nom du patient</translation>
    </message>
    <message id="A11Y_TXT_patientName_DESC">
        <source>All or part of the patient's name.</source>
        <translation>Tout ou partie du nom du patient.</translation>
    </message>
    <message id="A11Y_TXT_patientStudyNumber">
        <source>Exam number</source>
        <translation>Numéro d'examen</translation>
    </message>
    <message id="A11Y_TXT_patientStudyNumber_DESC">
        <source>The number of the exam.</source>
        <translation>Le numéro de l'examen.</translation>
    </message>
    <message id="A11Y_TXT_patientStudyModality">
        <source>Modality</source>
        <translation>Modalité</translation>
    </message>
    <message id="A11Y_TXT_patientStudyModality_DESC">
        <source>The kind of exam, for example CT or MR.</source>
        <translation>Le type d'examen, par exemple CT ou IRM.</translation>
    </message>
    <message id="A11Y_dateBirthDate_check">
        <source>Search by birth date</source>
        <translation>Rechercher par date de naissance</translation>
    </message>
    <message id="A11Y_dateBirthDate_check_DESC">
        <source>When ticked, the birth date below is part of the search.</source>
        <translation>Cochée, la date de naissance fait partie de la recherche.</translation>
    </message>
    <message id="A11Y_dateStudyStart_check">
        <source>Search from an exam date</source>
        <translation>Rechercher à partir d'une date d'examen</translation>
    </message>
    <message id="A11Y_dateStudyStart_check_DESC">
        <source>When ticked, only exams from this date on are found.</source>
        <translation>Cochée, seuls les examens à partir de cette date sont trouvés.</translation>
    </message>
    <message id="A11Y_dateStudyEnd_check">
        <source>Search up to an exam date</source>
        <translation>Rechercher jusqu'à une date d'examen</translation>
    </message>
    <message id="A11Y_dateStudyEnd_check_DESC">
        <source>When ticked, only exams up to this date are found.</source>
        <translation>Cochée, seuls les examens jusqu'à cette date sont trouvés.</translation>
    </message>
    <message id="A11Y_dateBirthDate_textInput">
        <source>Birth date</source>
        <translation>Date de naissance</translation>
    </message>
    <message id="A11Y_dateBirthDate_textInput_DESC">
        <source>The patient's birth date.</source>
        <translation>La date de naissance du patient.</translation>
    </message>
    <message id="A11Y_dateStudyStart_textInput">
        <source>First exam date</source>
        <translation>Première date d'examen</translation>
    </message>
    <message id="A11Y_dateStudyStart_textInput_DESC">
        <source>The earliest date of the exams searched.</source>
        <translation>La date la plus ancienne des examens recherchés.</translation>
    </message>
    <message id="A11Y_dateStudyEnd_textInput">
        <source>Last exam date</source>
        <translation>Dernière date d'examen</translation>
    </message>
    <message id="A11Y_dateStudyEnd_textInput_DESC">
        <source>The latest date of the exams searched.</source>
        <translation>La date la plus récente des examens recherchés.</translation>
    </message>
    <message id="A11Y_TXT_Url">
        <source>Server address</source>
        <translation>Adresse du serveur</translation>
    </message>
    <message id="A11Y_TXT_Url_DESC">
        <source>The address of the image server, without http or https.</source>
        <translation>L'adresse du serveur d'images, sans http ni https.</translation>
    </message>
    <message id="A11Y_TOGG_BookmarksOnly">
        <source>Bookmarked series only</source>
        <translation>Séries marquées seulement</translation>
    </message>
    <message id="A11Y_TOGG_BookmarksOnly_DESC">
        <source>When on, only the bookmarked series of an exam are shown.</source>
        <translation>Activé, seules les séries marquées d'un examen sont affichées.</translation>
    </message>
    <message id="A11Y_TOGG_DemoMode">
        <source>Demo mode</source>
        <translation>Mode démo</translation>
    </message>
    <message id="A11Y_TOGG_DemoMode_DESC">
        <source>When on, a sample exam is shown instead of the server's.</source>
        <translation>Activé, un examen d'exemple est affiché à la place de ceux du serveur.</translation>
    </message>
    <message id="A11Y_TOGG_SSLFirst">
        <source>Try https first</source>
        <translation>Essayer https d'abord</translation>
    </message>
    <message id="A11Y_TOGG_SSLFirst_DESC">
        <source>When on, the server is asked over https first, then over http.</source>
        <translation>Activé, le serveur est interrogé d'abord en https, puis en http.</translation>
    </message>
    <message id="A11Y_TOGG_DiagnosticQuality">
        <source>Diagnostic quality</source>
        <translation>Qualité diagnostique</translation>
    </message>
    <message id="A11Y_TOGG_DiagnosticQuality_DESC">
        <source>When on, the images of servers that offer them come as DICOM objects, with their own values, for windowing and measuring.</source>
        <translation>Activé, les images des serveurs qui les proposent arrivent en objets DICOM, avec leurs propres valeurs, pour le fenêtrage et les mesures.</translation>
    </message>
    <message id="A11Y_SPIN_Language">
        <source>Language</source>
        <translation>Langue</translation>
    </message>
    <message id="A11Y_SPIN_Language_DESC">
        <source>The language of the application; arrow keys change it.</source>
        <translation>La langue de l'application ; les flèches la changent.</translation>
    </message>
    <message id="A11Y_BTN_ViderCache_DESC">
        <source>Forgets the pictures kept and ends the application.</source>
        <translation>Oublie les images gardées et ferme l'application.</translation>
    </message>
    <message id="A11Y_BTN_Ok_DESC">
        <source>Closes the message. Escape does the same.</source>
        <translation>Ferme le message. La touche Échap fait de même.</translation>
    </message>
    <message id="A11Y_BTN_VIEWTAB_Study_DESC">
        <source>Signs in with an exam's or a patient file's access codes.</source>
        <translation>Connexion avec les codes d'accès d'un examen ou d'un dossier patient.</translation>
    </message>
    <message id="A11Y_BTN_VIEWTAB_Doctor_DESC">
        <source>Signs in a prescribing doctor.</source>
        <translation>Connexion d'un médecin prescripteur.</translation>
    </message>
    <message id="A11Y_BTN_VIEWTAB_Radiologist_DESC">
        <source>Signs in a radiologist.</source>
        <translation>Connexion d'un radiologue.</translation>
    </message>
    <message id="A11Y_BTN_VIEWTAB_Settings_DESC">
        <source>The server address, the language and the display options.</source>
        <translation>L'adresse du serveur, la langue et les options d'affichage.</translation>
    </message>
    <message id="A11Y_dateBirthDate_dsDate">
        <source>Birth date</source>
        <translation>Date de naissance</translation>
    </message>
    <message id="A11Y_dateBirthDate_dsDate_DESC">
        <source>The patient's birth date; arrow keys change the part under the cursor.</source>
        <translation>La date de naissance du patient ; les flèches changent la partie sous le curseur.</translation>
    </message>
    <message id="A11Y_dateStudyStart_dsDate">
        <source>First exam date</source>
        <translation>Première date d'examen</translation>
    </message>
    <message id="A11Y_dateStudyStart_dsDate_DESC">
        <source>The earliest date of the exams searched; arrow keys change the part under the cursor.</source>
        <translation>La date la plus ancienne des examens recherchés ; les flèches changent la partie sous le curseur.</translation>
    </message>
    <message id="A11Y_dateStudyEnd_dsDate">
        <source>Last exam date</source>
        <translation>Dernière date d'examen</translation>
    </message>
    <message id="A11Y_dateStudyEnd_dsDate_DESC">
        <source>The latest date of the exams searched; arrow keys change the part under the cursor.</source>
        <translation>La date la plus récente des examens recherchés ; les flèches changent la partie sous le curseur.</translation>
    </message>
    <message id="UI_CINE_RATE_SUFFIX">
        <source> im/s</source>
        <translation> im/s</translation>
    </message>
    <message id="OVERLAY_ADJUSTMENT">
        <source>Brightness %1 %, contrast %2 %</source>
        <translation>Luminosité %1 %, contraste %2 %</translation>
    </message>
    <message id="OVERLAY_INVERTED">
        <source>Inverted</source>
        <translation>Inversé</translation>
    </message>
    <message id="UI_THUMBNAIL_LOADING">
        <source>Loading</source>
        <translation>Chargement</translation>
    </message>
    <message id="UI_THUMBNAIL_FAILED">
        <source>Not loaded</source>
        <translation>Non chargée</translation>
    </message>
    <message id="A11Y_THUMBNAIL_SERIES">
        <source>Series %1</source>
        <translation>Série %1</translation>
    </message>
    <message id="A11Y_BTN_WindowPresets">
        <source>Window presets</source>
        <translation>Préréglages de fenêtre</translation>
    </message>
    <message id="A11Y_BTN_Measure">
        <source>Measure a length</source>
        <translation>Mesurer une longueur</translation>
    </message>
    <message id="UI_WINDOW_PRESET">
        <source>%1 (C %2, W %3)</source>
        <translation>%1 (C %2, L %3)</translation>
    </message>
    <message id="UI_WINDOW_OWN">
        <source>Window %1 of the image</source>
        <translation>Fenêtre %1 de l’image</translation>
    </message>
    <message id="UI_WINDOW_LUNG">
        <source>Lung</source>
        <translation>Poumon</translation>
    </message>
    <message id="UI_WINDOW_MEDIASTINUM">
        <source>Mediastinum</source>
        <translation>Médiastin</translation>
    </message>
    <message id="UI_WINDOW_BONE">
        <source>Bone</source>
        <translation>Os</translation>
    </message>
    <message id="UI_WINDOW_BRAIN">
        <source>Brain</source>
        <translation>Cerveau</translation>
    </message>
    <message id="UI_WINDOW_ABDOMEN">
        <source>Abdomen</source>
        <translation>Abdomen</translation>
    </message>
    <message id="OVERLAY_WINDOW">
        <source>C %1 W %2</source>
        <translation>C %1 L %2</translation>
    </message>
    <message id="OVERLAY_VALUE_HU">
        <source>%1 HU</source>
        <translation>%1 UH</translation>
    </message>
    <message id="OVERLAY_VALUE_UNITS">
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message id="OVERLAY_VALUE_OUT_OF_RANGE">
        <source>Value out of range</source>
        <translation>Valeur hors limites</translation>
    </message>
    <message id="OVERLAY_VALUE_STORED">
        <source>Value %1</source>
        <translation>Valeur %1</translation>
    </message>
    <message id="OVERLAY_NOT_DIAGNOSTIC">
        <source>Not diagnostic quality</source>
        <translation>Qualité non diagnostique</translation>
    </message>
    <message id="OVERLAY_SLICE_LOCATION">
        <source>Location %1 mm</source>
        <translation>Position %1 mm</translation>
    </message>
    <message id="MEASURE_LENGTH_MM">
        <source>%1 mm</source>
        <translation>%1 mm</translation>
    </message>
    <message id="MEASURE_LENGTH_PIXELS">
        <source>%1 px (no pixel spacing)</source>
        <translation>%1 px (sans espacement des pixels)</translation>
    </message>
    <message id="MEASURE_AREA_MM2">
        <source>Area %1 mm²</source>
        <translation>Surface %1 mm²</translation>
    </message>
    <message id="MEASURE_AREA_PX2">
        <source>Area %1 px² (no pixel spacing)</source>
        <translation>Surface %1 px² (sans espacement des pixels)</translation>
    </message>
    <message id="MEASURE_MEAN_SD_HU">
        <source>Mean %1 HU
SD %2 HU</source>
        <translation>Moyenne %1 HU
Écart type %2 HU</translation>
    </message>
    <message id="MEASURE_MEAN_SD">
        <source>Mean %1
SD %2</source>
        <translation>Moyenne %1
Écart type %2</translation>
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
        <translation>Image enregistrée : %1</translation>
    </message>
    <message id="MEASURE_SCREENSHOT_FAILED">
        <source>The image could not be saved: %1</source>
        <translation>L'image n'a pas pu être enregistrée : %1</translation>
    </message>
    <message id="MEASURE_SCREENSHOT_NO_FOLDER">
        <source>there is no pictures folder</source>
        <translation>il n'y a pas de dossier d'images</translation>
    </message>
    <message id="UI_ROTATE_CLOCKWISE">
        <source>Rotate 90° clockwise</source>
        <translation>Tourner de 90° (sens horaire)</translation>
    </message>
    <message id="UI_FLIP_HORIZONTAL">
        <source>Flip horizontally</source>
        <translation>Retourner horizontalement</translation>
    </message>
    <message id="UI_FLIP_VERTICAL">
        <source>Flip vertically</source>
        <translation>Retourner verticalement</translation>
    </message>
    <message id="UI_ORIENTATION_RESET">
        <source>As acquired</source>
        <translation>Comme à l'acquisition</translation>
    </message>
    <message id="UI_SCREENSHOT_SAVE">
        <source>Save the image with its measurements</source>
        <translation>Enregistrer l'image et ses mesures</translation>
    </message>
    <message id="UI_SCREENSHOT_SAVE_WITH_NAME">
        <source>Save it with the patient's name</source>
        <translation>L'enregistrer avec le nom du patient</translation>
    </message>
    <message id="A11Y_BTN_Orientation">
        <source>Rotate or flip</source>
        <translation>Tourner ou retourner</translation>
    </message>
    <message id="A11Y_BTN_Orientation_DESC">
        <source>Turns the image by a quarter turn or flips it; the labels of its sides follow.</source>
        <translation>Tourne l'image d'un quart de tour ou la retourne ; les repères de ses bords suivent.</translation>
    </message>
    <message id="A11Y_BTN_MeasureLength">
        <source>Length</source>
        <translation>Longueur</translation>
    </message>
    <message id="A11Y_BTN_MeasureLength_DESC">
        <source>Two taps give a length.</source>
        <translation>Deux touchers donnent une longueur.</translation>
    </message>
    <message id="A11Y_BTN_MeasureEllipse">
        <source>Ellipse region</source>
        <translation>Région elliptique</translation>
    </message>
    <message id="A11Y_BTN_MeasureEllipse_DESC">
        <source>Drag, or tap two corners: area, mean, standard deviation, minimum and maximum.</source>
        <translation>Glisser, ou toucher deux coins : surface, moyenne, écart type, minimum et maximum.</translation>
    </message>
    <message id="A11Y_BTN_MeasureRectangle">
        <source>Rectangle region</source>
        <translation>Région rectangulaire</translation>
    </message>
    <message id="A11Y_BTN_MeasureRectangle_DESC">
        <source>Drag, or tap two corners: area, mean, standard deviation, minimum and maximum.</source>
        <translation>Glisser, ou toucher deux coins : surface, moyenne, écart type, minimum et maximum.</translation>
    </message>
    <message id="A11Y_BTN_MeasureAngle">
        <source>Angle</source>
        <translation>Angle</translation>
    </message>
    <message id="A11Y_BTN_MeasureAngle_DESC">
        <source>Tap an end, the vertex, then the other end.</source>
        <translation>Toucher une extrémité, le sommet, puis l'autre extrémité.</translation>
    </message>
    <message id="A11Y_BTN_MeasureCobb">
        <source>Cobb angle</source>
        <translation>Angle de Cobb</translation>
    </message>
    <message id="A11Y_BTN_MeasureCobb_DESC">
        <source>Tap the two ends of one line, then those of the other.</source>
        <translation>Toucher les deux extrémités d'une droite, puis celles de l'autre.</translation>
    </message>
    <message id="A11Y_BTN_ClearMeasurements">
        <source>Clear the measurements</source>
        <translation>Effacer les mesures</translation>
    </message>
    <message id="A11Y_BTN_ClearMeasurements_DESC">
        <source>Removes every measurement of this exam; a long press on one removes it alone.</source>
        <translation>Efface toutes les mesures de cet examen ; un appui long sur une mesure l'efface seule.</translation>
    </message>
    <message id="A11Y_BTN_Screenshot">
        <source>Save the image</source>
        <translation>Enregistrer l'image</translation>
    </message>
    <message id="A11Y_BTN_Screenshot_DESC">
        <source>Saves the image as seen, with its measurements, as a PNG picture.</source>
        <translation>Enregistre l'image telle qu'affichée, avec ses mesures, en image PNG.</translation>
    </message>
    <message id="SEARCH_FORM_DATE_PLACEHOLDER">
        <source>MM/DD/YYYY</source>
        <translation>JJ/MM/AAAA</translation>
    </message>
    <message id="ERROR_INVALID_DATE">
        <source>This date cannot be read: write it as %1.</source>
        <translation>Cette date est illisible : écrivez-la sous la forme %1.</translation>
    </message>
    <message id="TITLE_SERIE">
        <source>Serie %1/%2</source>
        <translation>Série %1/%2</translation>
    </message>
    <message id="UI_DEMO_BADGE">
        <source>DEMO</source>
        <translation>DÉMO</translation>
    </message>
    <message id="UI_PICTURES_FAILED">
        <source>None of the pictures of this exam could be loaded (%1). The exam may have changed on the server since it was opened.</source>
        <translation>Aucune image de cet examen n'a pu être chargée (%1). L'examen a peut-être changé sur le serveur depuis son ouverture.</translation>
    </message>
    <message id="UI_BACK_TO_LIST">
        <source>Back to the list</source>
        <translation>Retour à la liste</translation>
    </message>
    <message id="UI_BACK_TO_SIGNIN">
        <source>Back to the sign-in</source>
        <translation>Retour à la connexion</translation>
    </message>
    <message id="A11Y_BTN_BackToList">
        <source>Go back</source>
        <translation>Revenir</translation>
    </message>
    <message id="A11Y_BTN_BackToList_DESC">
        <source>Leaves the exam whose pictures could not be loaded, back to the screen that opened it.</source>
        <translation>Quitte l'examen dont les images n'ont pu être chargées, pour revenir à l'écran qui l'a ouvert.</translation>
    </message>
    <message id="UI_BOOKMARKS_ONLY_NOTE">
        <source>Bookmarked series only: turn this off in Settings to open the others.</source>
        <translation>Séries marquées seulement : désactivez-le dans Réglages pour ouvrir les autres.</translation>
    </message>
    <message id="A11Y_VIEWER_POSITION">
        <source>Series %1 of %2, image %3 of %4</source>
        <translation>Série %1 sur %2, image %3 sur %4</translation>
    </message>
    <message id="A11Y_TabBar">
        <source>Sections</source>
        <translation>Rubriques</translation>
    </message>
    <message id="A11Y_TabBar_DESC">
        <source>Left and right arrows choose a section; Ctrl+1 to Ctrl+4 from anywhere.</source>
        <translation>Les flèches gauche et droite choisissent une rubrique ; Ctrl+1 à Ctrl+4 depuis n'importe où.</translation>
    </message>
    <message id="A11Y_CURSOR_sablier">
        <source>Signing in…</source>
        <translation>Connexion en cours…</translation>
    </message>
    <message id="A11Y_CURSOR_sablier_DESC">
        <source>Waiting for the server's answer.</source>
        <translation>En attente de la réponse du serveur.</translation>
    </message>
    <message id="A11Y_VIEW_StudySearch_CURSOR_sablier_image1">
        <source>Searching…</source>
        <translation>Recherche en cours…</translation>
    </message>
    <message id="A11Y_VIEW_StudySearch_CURSOR_sablier_image1_DESC">
        <source>Waiting for the server's answer.</source>
        <translation>En attente de la réponse du serveur.</translation>
    </message>
    <message id="A11Y_CURSOR_sablier_image">
        <source>Loading the picture…</source>
        <translation>Chargement de l'image…</translation>
    </message>
    <message id="A11Y_CURSOR_sablier_image_DESC">
        <source>The series' first picture is on its way.</source>
        <translation>La première image de la série arrive.</translation>
    </message>
    <message id="A11Y_CURSOR_sablier_images">
        <source>Loading the images…</source>
        <translation>Chargement des images…</translation>
    </message>
    <message id="A11Y_CURSOR_sablier_images_DESC">
        <source>The series' pictures are on their way.</source>
        <translation>Les images de la série arrivent.</translation>
    </message>
    <message id="A11Y_ExamList_COUNT">
        <source>Exams, %1 found</source>
        <translation>Examens, %1 trouvé(s)</translation>
    </message>
    <message id="A11Y_CRITERIA_IN_FORCE">
        <source>%1, criteria in force</source>
        <translation>%1, critères actifs</translation>
    </message>
    <message id="A11Y_EXAM_ROW_DESC">
        <source>%1. Enter opens the exam.</source>
        <translation>%1. Entrée ouvre l'examen.</translation>
    </message>
    <message id="A11Y_OPEN_EXAM">
        <source>Open</source>
        <translation>Ouvrir</translation>
    </message>
    <message id="A11Y_NO_MORE_SERIES">
        <source>No more series</source>
        <translation>Plus de série</translation>
    </message>
    <message id="LIST_COLUMN_PATIENT">
        <source>Patient</source>
        <translation>Patient</translation>
    </message>
    <message id="LIST_COLUMN_BIRTH_DATE">
        <source>Birth date</source>
        <translation>Date de naissance</translation>
    </message>
    <message id="LIST_COLUMN_EXAM_DATE">
        <source>Exam date</source>
        <translation>Date de l&apos;examen</translation>
    </message>
    <message id="LIST_COLUMN_MODALITY">
        <source>Modality</source>
        <translation>Modalité</translation>
    </message>
    <message id="LIST_COLUMN_NUMBER">
        <source>Exam no.</source>
        <translation>N° d&apos;examen</translation>
    </message>
    <message id="LIST_COLUMN_IMAGES">
        <source>Images</source>
        <translation>Images</translation>
    </message>
</context>
</TS>
